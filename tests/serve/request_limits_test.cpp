// What a careless or hostile peer sends the real program in serve mode: bodies past the
// limit in every framing, lengths that are no lengths, heads that never end, and many
// held connections beside a page's calls.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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
constexpr std::size_t kLimit = 1 << 20;

class RequestLimits : public ::testing::Test {
 protected:
  RequestLimits() {
    test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n");
    server_ = std::make_unique<test::ServeProcess>(dir_.path(), kLoopback);
  }

  // The head of a call of AddStreamer with the token and `headers` (each ending in CRLF).
  std::string head(const std::string& headers) const {
    return "POST /api/AddStreamer HTTP/1.1\r\nHost: " + server_->authority() +
           "\r\nX-Ombrix-Token: " + server_->token() + "\r\nContent-Type: application/json\r\n" + headers + "\r\n";
  }

  static std::string chunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 65536) {
      std::string piece = body.substr(at, 65536);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  }

  test::TempDir dir_;
  std::unique_ptr<test::ServeProcess> server_;
};

TEST_F(RequestLimits, BodiesPastTheLimitAndBrokenLengthsAreRefusedAtOnce) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  // A streamer link that fills the body past the limit.
  const std::string large = json::array({"https://www.kuaishou.com/u/" + std::string(kLimit + 1000, 'a')}).dump();
  const std::string small = json::array({"https://www.kuaishou.com/u/chunked"}).dump();
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
    bool endSending;  // the body ends with the connection
    int status;
  } cases[] = {
      {"chunked past the limit", "Transfer-Encoding: chunked\r\n", chunked(large), false, 413},
      {"no length, past the limit", "", large, true, 413},
      {"announced past the limit", "Content-Length: 5242880\r\n", "", false, 413},
      {"negative length", "Content-Length: -1\r\n", "", false, 400},
      {"signed length", "Content-Length: +2\r\n", "[]", false, 400},
      {"absurd length", "Content-Length: 99999999999999999999999999\r\n", "", false, 400},
      {"not a number", "Content-Length: 12abc\r\n", "", false, 400},
      {"two lengths", "Content-Length: 2\r\nContent-Length: 3\r\n", "[]", false, 400},
      {"chunked within the limit", "Transfer-Encoding: chunked\r\n", chunked(small), false, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawConnection connection(server_->port());
    (void)connection.send(head(c.headers) + c.body);
    if (c.endSending) connection.finishSending();
    // The answer comes without the client sending more; the limit only ends a hang.
    std::string answer = connection.receiveUntilClosed(60s);
    EXPECT_EQ(test::RawConnection::statusOf(answer), c.status) << answer.substr(0, 300);
  }

  // Only the call within the limit reached the list.
  auto client = server_->client();
  auto list = client.Post("/api/GetStreamers", {{"X-Ombrix-Token", server_->token()}}, "[]", "application/json");
  ASSERT_TRUE(list);
  json streamers = json::parse(list->body)["result"];
  ASSERT_EQ(streamers.size(), 1u) << streamers.dump().substr(0, 300);
  EXPECT_EQ(streamers[0]["url"], "https://www.kuaishou.com/u/chunked");
}

TEST_F(RequestLimits, HeldConnectionsDoNotKeepCallsWaitingAndSlowHeadsAreDropped) {
  ASSERT_TRUE(server_->waitUntilListening()) << server_->stderrText();
  const std::string token = server_->token();

  // Event streams, as many as the server allows, each open until the end.
  std::vector<std::unique_ptr<test::RawConnection>> streams;
  for (int i = 0; i < 8; ++i) {
    auto s = std::make_unique<test::RawConnection>(server_->port());
    ASSERT_TRUE(s->send("GET /api/events HTTP/1.1\r\nHost: " + server_->authority() + "\r\nX-Ombrix-Token: " + token + "\r\n\r\n"));
    streams.push_back(std::move(s));
  }
  // Heads that drip in a byte at a time, faster than any single read waits.
  constexpr int kSlow = 40;
  std::vector<std::unique_ptr<test::RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<test::RawConnection>(server_->port()));
    ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: " + server_->authority() + "\r\nX-Slow: "));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> dropped{0};
  std::thread dripper([&] {
    std::vector<bool> gone(kSlow, false);
    // Far longer than the call below may wait, so only dropping them frees the server.
    auto until = std::chrono::steady_clock::now() + 120s;
    while (!stop && dropped < kSlow && std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < kSlow; ++i) {
        if (gone[i]) continue;
        if (slow[i]->peerClosed() || !slow[i]->send("a")) {
          gone[i] = true;
          ++dropped;
        }
      }
      std::this_thread::sleep_for(300ms);
    }
  });

  auto client = server_->client();
  client.set_read_timeout(60);
  auto call = client.Post("/api/GetAppVersion", {{"X-Ombrix-Token", token}}, "[]", "application/json");
  EXPECT_TRUE(call && call->status == 200) << "a page call waited behind held connections";

  // Every slow head is dropped by the server, while the event streams stay open.
  for (int i = 0; i < 900 && dropped < kSlow; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(dropped.load(), kSlow);
  stop = true;
  dripper.join();
  for (auto& s : streams) EXPECT_FALSE(s->peerClosed());
}

}  // namespace
}  // namespace ombrix
