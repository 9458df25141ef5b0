// The chat of a fake push server, its address made by the live page in the real
// Chromium, the channel kept by us: frames written beside a file, acknowledged, the
// channel opened again after it drops (the page loaded again only when the address no
// longer holds), a refused channel given up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_test_support.h"
#include "chat/push_frames.h"
#include "core/browser/shared_browser.h"
#include "core/chat/chat_channel.h"
#include "core/chat/chat_recorder.h"
#include "core/scheduler/request_budget.h"
#include "support/chat_room_script.h"
#include "support/fake_douyin.h"
#include "support/fake_push_server.h"
#include "support/temp_dir.h"

namespace ombrix::chat {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRoom = "7300000900";

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// `message` with the id the channel gives each message.
test::TestPushMessage withId(test::TestPushMessage message, std::int64_t id) {
  message.msgId = id;
  return message;
}

// The .jsonl lines of a file, parsed (a line being written is left out).
std::vector<nlohmann::json> jsonLines(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::istringstream in(test::readText(path));
  std::string line;
  while (std::getline(in, line)) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) out.push_back(parsed);
  }
  return out;
}

class ChatChannel : public ::testing::Test {
 protected:
  ChatChannel() : push_(fake_.certificate(), {.heartbeatTimeout = 5s, .resendAfter = 500ms}) {
    log::setEchoToStdout(false);
    config::Config config = fake_.config();
    push_.addTo(config);
    config::setCurrent(config);
    browser::SharedBrowserOptions options;
    options.settings = [config] { return browser::settingsFromConfig(config); };
    options.maxProbes = 2;
    options.budget = &budget_;
    browser_ = std::make_unique<browser::SharedBrowser>(options);
  }

  // The room's page, with the chat client of Douyin's page unless `withChat` is false.
  void room(bool withChat = true) {
    test::LiveRoomPageOptions page;
    page.nickname = "弹幕主播";
    if (withChat) page.bodyEnd = test::chatClientScript({.heartbeat = 300ms});
    // The page's own API call, which must fail rather than reach the site.
    page.bodyEnd += "<script>fetch('/webcast/room/web/enter/?web_rid=1').catch(function () {});</script>";
    fake_.liveRoom(kRoom, page);
  }

  ChatRecordingOptions options(std::function<void()> onEnd = {}) {
    ChatRecordingOptions o;
    o.roomUrl = test::FakeDouyin::url("live.douyin.com", std::string("/") + kRoom);
    o.outputPath = dir_.file("主播_2025-03-07_21-05-09.ts");
    o.start = std::chrono::system_clock::now();
    o.onEnd = std::move(onEnd);
    o.times.socketWait = 3s;
    o.times.heartbeat = 1s;  // the fake's limit is 5 s
    o.times.quietLimit = 10s;
    o.times.reopenPause = 200ms;
    o.times.reopenPauseMax = 1s;
    return o;
  }
  // Our client is the channel's one client: the page's own connection went with the page.
  bool ours() const { return push_.connected() == 1 && push_.connectedUncompressed() == 1; }
  std::string jsonl() const { return dir_.file("主播_2025-03-07_21-05-09.jsonl"); }
  // Whether a comment with `content` is in the .jsonl file.
  bool written(const std::string& content) const {
    for (const auto& line : jsonLines(jsonl())) {
      if (line.value("content", "") == content) return true;
    }
    return false;
  }

  test::LogCapture log_;
  test::TempDir dir_;
  test::FakeDouyin fake_;
  test::FakePushServer push_;
  scheduler::RequestBudget budget_{{.perSecond = 0, .readsInFlight = 0}};
  std::unique_ptr<browser::SharedBrowser> browser_;  // after what it uses
};

TEST_F(ChatChannel, FramesAreWrittenBesideTheFileAndAcknowledged) {
  room();
  std::atomic<int> ends{0};
  ChatRecorder recorder(*browser_, options([&] { ++ends; }));
  ASSERT_TRUE(eventually([&] { return ours() && push_.heartbeats() >= 2; }));
  EXPECT_NE(push_.lastTarget().find("room_id=7480000000000000001"), std::string::npos) << push_.lastTarget();

  push_.send(test::pushFrame({withId(test::chatMessage(11, "观众甲", "第一条"), 101), test::viewersMessage(321)},
                             {.logId = 5}));
  // Not answered before it is sent again: the page acknowledges what arrives after the
  // gzip payload was read, and the fake repeats it every half second.
  push_.send(test::pushFrame({withId(test::chatMessage(12, "观众乙", "要回执"), 102)}, {.logId = 6, .needAck = true}),
             6, true);
  ASSERT_TRUE(eventually([&] { return written("第一条") && written("要回执"); }));
  // The frame that asked for it was answered, with its logId.
  ASSERT_TRUE(eventually([&] {
    auto acks = push_.acks();
    return std::find(acks.begin(), acks.end(), 6u) != acks.end();
  }));
  EXPECT_EQ(recorder.viewers(), 321u);
  EXPECT_FALSE(recorder.ended());

  push_.send(test::pushFrame({test::controlMessage(3)}, {.logId = 7}));
  ASSERT_TRUE(eventually([&] { return recorder.ended(); })) << push_.sends(7) << test::readText(jsonl());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(log_.count("💬 弹幕已连接"), 1);

  const auto lines = jsonLines(jsonl());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().value("kind", ""), "end");
  int comments = 0;
  for (const auto& line : lines) {
    if (line.value("kind", "") == "chat") {
      ++comments;
      EXPECT_TRUE(line.value("nickname", "") == "观众甲" || line.value("nickname", "") == "观众乙") << line.dump();
    }
  }
  // However often the frame asking for an answer came, its message is written once.
  EXPECT_EQ(comments, 2);
  EXPECT_EQ(recorder.comments(), static_cast<std::size_t>(comments));
  // The page's own API request never reached the site; the page's one load was charged.
  EXPECT_EQ(fake_.hits("live.douyin.com", "/webcast/room/web/enter/"), 0);
  EXPECT_EQ(budget_.counted(), 1);
}

// The page only makes the address: it is closed, and the channel is kept with what the
// page's handshake would carry (its origin, its browser's name, the site's cookie).
TEST_F(ChatChannel, TheChannelIsKeptWithThePagesCookieOnceThePageIsClosed) {
  test::LiveRoomPageOptions page;
  page.nickname = "弹幕主播";
  page.bodyEnd = "<script>document.cookie = 'ttwid=1%7Cpage-made; domain=douyin.com; path=/';</script>" +
                 test::chatClientScript({.heartbeat = 300ms});
  fake_.liveRoom(kRoom, page);
  ChatRecorder recorder(*browser_, options());
  ASSERT_TRUE(eventually([&] { return ours(); }));
  push_.send(test::pushFrame({test::chatMessage(11, "观众甲", "页面关了也收得到")}, {.logId = 1}));
  ASSERT_TRUE(eventually([&] { return written("页面关了也收得到"); }));
  ASSERT_TRUE(eventually([&] { return ours(); }));
  const std::vector<std::string> heads = push_.connectedHandshakes();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("\r\nCookie: ttwid=1%7Cpage-made"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("\r\nOrigin: https://live.douyin.com"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("\r\nUser-Agent: Mozilla/"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("room_id=7480000000000000001"), std::string::npos) << heads[0];
  auto open = browser_->openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->pages, 0);
  EXPECT_EQ(open->contexts, 0);
}

// A channel that drops is opened again at the address the page made; only a channel that
// no longer takes the address has the page loaded again. The budget sees the first load.
TEST_F(ChatChannel, ADroppedChannelIsOpenedAgainAndChargedOnce) {
  room();
  ChatRecorder recorder(*browser_, options());
  ASSERT_TRUE(eventually([&] { return ours(); }));
  push_.send(test::pushFrame({test::chatMessage(11, "观众甲", "断开之前")}, {.logId = 1}));
  ASSERT_TRUE(eventually([&] { return written("断开之前") && ours(); }));
  const int accepted = push_.accepted();

  push_.dropClients();
  ASSERT_TRUE(eventually([&] { return push_.accepted() == accepted + 1 && ours(); }));
  push_.send(test::pushFrame({test::chatMessage(12, "观众乙", "重连之后")}, {.logId = 2}));
  ASSERT_TRUE(eventually([&] { return written("重连之后"); }));
  EXPECT_EQ(fake_.hits("live.douyin.com", std::string("/") + kRoom), 1);

  push_.forbid(1);
  push_.dropClients();
  ASSERT_TRUE(eventually([&] { return push_.forbade() == 1 && ours(); }));
  push_.send(test::pushFrame({test::chatMessage(13, "观众丙", "换了地址")}, {.logId = 3}));
  ASSERT_TRUE(eventually([&] { return written("换了地址"); }));
  EXPECT_EQ(fake_.hits("live.douyin.com", std::string("/") + kRoom), 2);

  EXPECT_FALSE(recorder.ended());
  EXPECT_GE(log_.count("⚠️ 弹幕连接中断，正在重新连接"), 1);
  EXPECT_EQ(budget_.counted(), 1);  // the page's second load is not a read of another page
}

// Our heartbeats keep the channel past the fake's limit for a silent client.
TEST_F(ChatChannel, HeartbeatsKeepTheChannelOpen) {
  room();
  ChatRecorder recorder(*browser_, options());
  ASSERT_TRUE(eventually([&] { return ours(); }));
  push_.send(test::pushFrame({test::chatMessage(11, "观众甲", "连上了")}, {.logId = 1}));
  ASSERT_TRUE(eventually([&] { return written("连上了"); }));
  const int heartbeats = push_.heartbeats();
  // Seven heartbeats a second apart: past the fake's 5 s.
  ASSERT_TRUE(eventually([&] { return push_.heartbeats() >= heartbeats + 7; }));
  EXPECT_EQ(push_.silenced(), 0);
  EXPECT_EQ(log_.count("弹幕连接中断"), 0);
}

TEST_F(ChatChannel, ARefusedChannelIsGivenUpWithOneLine) {
  struct Case {
    const char* name;
    bool withChat;
    bool refuse;
    const char* why;
  };
  for (const Case& c : {Case{"blocked device", true, true, "handshake"},
                        Case{"no socket", false, false, "opened no chat socket"}}) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    room(c.withChat);
    push_.refuse(c.refuse);
    ChatRecorder recorder(*browser_, options());
    ASSERT_TRUE(eventually([&] { return log.count("⚠️ 弹幕通道不可用，本场录制不含弹幕") == 1; }));
    EXPECT_NE(log.first("弹幕通道不可用").find(c.why), std::string::npos) << log.first("弹幕通道不可用");
    EXPECT_EQ(log.count("弹幕连接中断"), 0);
    EXPECT_EQ(push_.accepted(), 0);
    EXPECT_FALSE(recorder.ended());
  }
}

TEST(ChatChannelNames, TheChatSocketIsKnownByItsHostAndPath) {
  struct Case {
    const char* url;
    bool chat;
  };
  for (const Case& c : {
           Case{"wss://webcast100-ws-web-lq.douyin.com/webcast/im/push/v2/?room_id=1", true},
           Case{"wss://webcast5-ws-web-hl.douyin.com/webcast/im/push/v2/?room_id=1", true},
           Case{"wss://webcast100-ws-web-lf.douyin.com/webcast/im/push/v2/", true},
           Case{"ws://webcast100-ws-web-lq.douyin.com/webcast/im/push/v2/", false},
           Case{"wss://webcast100-ws-web-lq.douyin.com.example.test/webcast/im/push/v2/", false},
           Case{"wss://frontier.douyin.com/ws/v2", false},
           Case{"wss://webcast100-ws-web-lq.douyin.com/other/", false},
       }) {
    EXPECT_EQ(isChatChannel(c.url), c.chat) << c.url;
  }
}

TEST(ChatChannelNames, EachSliceHasItsOwnStem) {
  struct Case {
    const char* output;
    std::int64_t slice;
    const char* stem;
  };
  for (const Case& c : {
           Case{"/v/主播/主播_2025-03-07_21-05-09.ts", 0, "/v/主播/主播_2025-03-07_21-05-09"},
           Case{"/v/主播/主播_2025-03-07_21-05-09_%03d.ts", 0, "/v/主播/主播_2025-03-07_21-05-09_000"},
           Case{"/v/主播/主播_2025-03-07_21-05-09_%03d.mp4", 12, "/v/主播/主播_2025-03-07_21-05-09_012"},
           Case{"/v/100%_x/100%_2025-03-07_21-05-09.ts", 3, "/v/100%_x/100%_2025-03-07_21-05-09"},
           Case{"/v/a.b/noext", 0, "/v/a.b/noext"},
       }) {
    EXPECT_EQ(chatStem(c.output, c.slice), c.stem) << c.output;
  }
}

}  // namespace
}  // namespace ombrix::chat
