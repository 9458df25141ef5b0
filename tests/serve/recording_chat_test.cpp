// A recording's chat as the real program in serve mode hands it to the page: the count
// in the list, the bridge methods of the player, and the .jsonl itself, only beside a
// listed recording and only by its id.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/utf8_path.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

constexpr const char* kWithChat = "主播甲/主播甲_2025-03-07_21-05-09.mp4";
constexpr const char* kWithout = "主播甲/主播甲_2025-03-08_21-05-09.mp4";

std::string chatLines() {
  return "{\"t\":5,\"kind\":\"chat\",\"nickname\":\"小明\",\"content\":\"<img src=x onerror=alert(1)>\"}\n"
         "{\"t\":70,\"kind\":\"chat\",\"nickname\":\"阿花\",\"content\":\"好听 Hello\"}\n"
         "{\"t\":75,\"kind\":\"viewers\",\"viewers\":1200}\n"
         "{\"t\":80,\"kind\":\"chat\",\"nickname\":\"阿花\",\"content\":\"say hello\"}\n";
}

class ServeRecordingChat : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeText(dir.path() / "config.ini", "douyin_cookie =\n[storage]\nkeep_free_gb = 0\n");
    test::writeText(dir.path() / "data" / "streamers.json",
                    json{{"streamers", json::array()}, {"settings", {{"savePath", dir.str() + "/video"}}}}.dump());
    const auto video = dir.path() / "video";
    test::writeText(video / platform::utf8Path(kWithChat), "not a real video");
    test::writeText(video / platform::utf8Path("主播甲/主播甲_2025-03-07_21-05-09.jsonl"), chatLines());
    test::writeText(video / platform::utf8Path(kWithout), "not a real video either");
    // A chat file with no recording, and one outside the save path.
    test::writeText(video / platform::utf8Path("主播甲/孤儿_2025-03-09_21-05-09.jsonl"), chatLines());
    test::writeText(dir.path() / "secret.jsonl", "outside");
    server.emplace(dir.path(), std::vector<std::string>{"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server->waitUntilListening()) << server->stderrText();
  }

  json call(const std::string& method, const json& args) {
    auto client = server->client();
    auto answer = client.Post("/api/" + method, {{"X-Ombrix-Token", server->token()}}, args.dump(), "application/json");
    if (!answer) return json();
    return json::parse(answer->body, nullptr, false);
  }

  json itemOf(const std::string& file) {
    const json list = call("GetRecordingFiles", {0, 10});
    for (const json& item : list["result"]["items"]) {
      if (item["file"] == file) return item;
    }
    return json();
  }

  test::TempDir dir;
  std::optional<test::ServeProcess> server;
};

TEST_F(ServeRecordingChat, TheListCountsEachRecordingsComments) {
  EXPECT_EQ(itemOf(kWithChat)["chatCount"], 3);
  EXPECT_TRUE(itemOf(kWithout)["chatCount"].is_null());
  EXPECT_TRUE(itemOf(kWithout).contains("chatCount"));
  EXPECT_EQ(call("GetRecordingFiles", {0, 10})["result"]["total"], 2) << "a chat file alone is no recording";
}

TEST_F(ServeRecordingChat, ThePlayersMethodsReadTheChatOfTheRecordingNamedByItsId) {
  const std::string id = itemOf(kWithChat)["id"];
  const json timeline = call("GetChatTimeline", {id});
  EXPECT_EQ(timeline["result"]["perMinute"], json({1, 2})) << timeline.dump();

  const json stretch = call("GetRecordingChat", {id, 60, 120});
  ASSERT_EQ(stretch["result"]["comments"].size(), 2u) << stretch.dump();
  EXPECT_EQ(stretch["result"]["comments"][0], json({{"t", 70}, {"kind", "chat"}, {"nickname", "阿花"}, {"text", "好听 Hello"}}));

  const json found = call("SearchRecordingChat", {id, "HELLO"});
  EXPECT_EQ(found["result"]["total"], 2) << found.dump();
  EXPECT_EQ(found["result"]["moments"][1]["t"], 80);

  struct Refused {
    std::string method;
    json args;
  };
  const std::string without = itemOf(kWithout)["id"];
  for (const Refused& r : {Refused{"GetChatTimeline", {without}}, Refused{"GetChatTimeline", {"0123456789abcdef"}},
                           Refused{"GetChatTimeline", {"../secret"}}, Refused{"SearchRecordingChat", {without, "x"}},
                           Refused{"GetRecordingChat", {"0123456789abcdef", 0, 60}},
                           Refused{"GetRecordingChat", {id, -5, 60}}, Refused{"GetRecordingChat", {id, "0"}}}) {
    const json answer = call(r.method, r.args);
    EXPECT_EQ(answer["ok"], false) << r.method << r.args.dump() << ": " << answer.dump();
    EXPECT_TRUE(answer["error"].is_string() && !answer["error"].get<std::string>().empty()) << answer.dump();
  }
}

TEST_F(ServeRecordingChat, TheJsonlIsServedBesideItsListedRecordingOnly) {
  auto client = server->client();
  const std::string url = itemOf(kWithChat)["url"];
  const std::string key = url.substr(url.find("key="));
  auto chat = client.Get(url + "&chat=1");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 200);
  EXPECT_EQ(chat->body, chatLines());
  EXPECT_EQ(chat->get_header_value("Content-Type"), "application/x-ndjson; charset=utf-8");
  auto download = client.Get(url + "&chat=1&download=1");
  ASSERT_TRUE(download);
  EXPECT_NE(download->get_header_value("Content-Disposition").find(".jsonl"), std::string::npos);

  const std::string without = itemOf(kWithout)["url"];
  for (const std::string& address :
       {without + "&chat=1", "/media/0123456789abcdef?" + key + "&chat=1", "/media/..%2Fsecret?" + key + "&chat=1",
        "/media/../secret.jsonl?" + key}) {
    auto answer = client.Get(address);
    ASSERT_TRUE(answer) << address;
    EXPECT_EQ(answer->status, 404) << address;
  }
  auto keyless = client.Get(url.substr(0, url.find('?')) + "?chat=1");
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->status, 403);
}

}  // namespace
}  // namespace ombrix
