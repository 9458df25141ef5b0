// Text from outside (what a user pastes, what a request names) through the real program
// in serve mode: only web links become streamers, and no such text can write or swell
// the log.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/raw_connection.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::vector<std::string> kLoopback = {"--listen", "127.0.0.1:0"};

class OutsideText : public ::testing::Test {
 protected:
  OutsideText() {
    test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n");
    server_ = std::make_unique<test::ServeProcess>(dir_.path(), kLoopback);
  }

  json call(const std::string& method, const json& args) {
    auto client = server_->client();
    auto r = client.Post("/api/" + method, {{"X-Ombrix-Token", server_->token()}}, args.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  test::TempDir dir_;
  std::unique_ptr<test::ServeProcess> server_;
};

TEST_F(OutsideText, OnlyTextHoldingAWebLinkBecomesAStreamer) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  for (const std::string& text : {std::string("a"), std::string("javascript:alert(1)"), std::string("file:///etc/passwd"),
                                  std::string("v.douyin.com/iABCdef/"), std::string("ftp://example.com/x"),
                                  std::string("https://www.kuaishou.com/u/1\x1b[2J"), std::string(200000, 'x')}) {
    json answer = call("AddStreamer", json::array({text}));
    EXPECT_EQ(answer["ok"], false) << text.substr(0, 40);
    EXPECT_NE(answer.value("error", "").find("没有找到 http 或 https 链接"), std::string::npos) << answer.dump().substr(0, 200);
  }
  EXPECT_EQ(call("GetStreamers", json::array())["result"], json::array());

  // A link between words is taken without the words; blank text is still no error.
  json added = call("AddStreamer", json::array({"快来看 https://www.kuaishou.com/u/3xwords 的直播"}));
  ASSERT_EQ(added["ok"], true) << added;
  EXPECT_EQ(added["result"]["url"], "https://www.kuaishou.com/u/3xwords");
  added = call("AddStreamer", json::array({"看 HTTPS://example.com/room/1 吧"}));
  ASSERT_EQ(added["ok"], true) << added;
  EXPECT_EQ(added["result"]["url"], "HTTPS://example.com/room/1");
  EXPECT_EQ(call("AddStreamer", json::array({"  "}))["ok"], true);
  EXPECT_EQ(call("GetStreamers", json::array())["result"].size(), 2u);
}

TEST_F(OutsideText, LoggedValuesCannotStartLinesOrSwellTheLog) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  const std::string forged = "2099/01/01 00:00:00 forged.cpp:1: ✅ 伪造的日志行";

  // A refused request's path holds a line feed and a forged line after it.
  {
    test::RawConnection connection(server_->port());
    connection.send("POST /api/x%0A2099/01/01%2000:00:00%20forged.cpp:1:%20%E2%9C%85%20%E4%BC%AA%E9%80%A0%E7%9A%84%E6%97%A5%E5%BF%97%E8%A1%8C"
                    "%0D%C2%85%E2%80%A8%1B HTTP/1.1\r\nHost: " + server_->authority() + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(test::RawConnection::statusOf(connection.receiveUntilClosed(30s)), 403);
  }
  // A refused request with a long path.
  {
    test::RawConnection connection(server_->port());
    connection.send("GET /api/" + std::string(6000, 'p') + " HTTP/1.1\r\nHost: " + server_->authority() + "\r\n\r\n");
    EXPECT_EQ(test::RawConnection::statusOf(connection.receiveUntilClosed(30s)), 403);
  }
  // A streamer link of 900 KB, logged on several steps of adding it.
  std::size_t before = server_->stderrText().size();
  std::string link = "https://example.com/" + std::string(900000, 'q');
  json added = call("AddStreamer", json::array({link}));
  ASSERT_EQ(added["ok"], true) << added.dump().substr(0, 200);
  std::string log = server_->stderrText();
  EXPECT_LT(log.size() - before, 50000u) << "the log grew by " << log.size() - before << " bytes";

  EXPECT_EQ(log.find("\n" + forged), std::string::npos) << "a forged line was written";
  EXPECT_NE(log.find("x\\n2099/01/01 00:00:00 forged.cpp:1: ✅ 伪造的日志行\\r\\u0085\\u2028\\x1b"), std::string::npos) << log;
  std::string cut = "…(共" + std::to_string(std::string("/api/").size() + 6000) + "字节)";
  EXPECT_NE(log.find(cut), std::string::npos) << log.substr(0, 3000);
  EXPECT_NE(log.find("…(共" + std::to_string(link.size()) + "字节)"), std::string::npos);
  for (std::size_t at = 0, next; at < log.size(); at = next + 1) {
    next = log.find('\n', at);
    if (next == std::string::npos) next = log.size();
    EXPECT_LT(next - at, 2 * 1024u) << log.substr(at, 200);
  }
}

}  // namespace
}  // namespace ombrix
