// The chat of a real recording: the real ffmpeg records a local live stream while the
// real Chromium holds the fake live page, whose own client keeps the fake chat channel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/push_frames.h"
#include "core/detector_test_support.h"
#include "support/chat_room_script.h"
#include "support/fake_douyin.h"
#include "support/fake_push_server.h"
#include "support/live_hls_stream.h"
#include "support/media_probe.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;
using test::eventually;

// Generous: only keeps a broken run from hanging.
constexpr auto kBound = 120s;
constexpr const char* kRoom = "7300000950";
constexpr const char* kAnchor = "弹幕主播";

class ChatRecording : public ::testing::Test {
 protected:
  ChatRecording() : push_(fake_.certificate(), {.heartbeatTimeout = 10s, .resendAfter = 1s}) {
    config::Config config = fake_.config();
    push_.addTo(config);
    config::setCurrent(config);
    DetectorTimings t;
    t.monitorPass = 300ms;
    t.intervalUnit = 40ms;  // the default interval, 15: 600 ms pauses
    t.statusReport = 500ms;
    t.probe.room = douyin::RoomProbeTimings{30s, 300ms};
    t.stopGrace = 5s;
    t.chat.heartbeat = 2s;  // the fake's limit is 10 s
    t.chat.reopenPause = 200ms;
    t.chat.reopenPauseMax = 1s;
    h_.detector().setTimings(t);
    h_.settings(0, "ts");
    room(2);
    std::unique_lock lock(h_.app().mutex);
    h_.app().streamers = {test::streamerRecord("100", "甲", std::string("https://live.douyin.com/") + kRoom)};
  }
  ~ChatRecording() override { h_.app().detector->Stop(); }

  // The room's page at `status` (2 live, 4 ended), with Douyin's chat client in it.
  void room(int status) {
    test::LiveRoomPageOptions o;
    o.nickname = kAnchor;
    o.status = status;
    o.hlsFullHd = o.hlsHd = live_.url();
    o.bodyEnd = test::chatClientScript({.heartbeat = 500ms});
    fake_.liveRoom(kRoom, o);
  }
  [[nodiscard]] std::filesystem::path folder() const { return h_.saveRoot().path() / kAnchor; }
  [[nodiscard]] std::vector<std::string> filesEndingIn(const std::string& extension) const {
    std::vector<std::string> out;
    for (const std::string& name : DetectorHarness::filesIn(folder())) {
      if (name.ends_with(extension)) out.push_back(name);
    }
    return out;
  }
  // The contents of the .jsonl lines written beside the recording.
  [[nodiscard]] std::vector<std::string> chatWritten() const {
    std::vector<std::string> out;
    for (const std::string& name : filesEndingIn(".jsonl")) {
      std::istringstream in(test::readText(folder() / name));
      std::string line;
      while (std::getline(in, line)) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded() && parsed.contains("content")) out.push_back(parsed["content"]);
      }
    }
    return out;
  }
  // Our client is the channel's one client: the page's own connection went with the page.
  [[nodiscard]] bool ours() const { return push_.connected() == 1 && push_.connectedUncompressed() == 1; }
  [[nodiscard]] bool written(const std::string& content) const {
    const auto all = chatWritten();
    return std::find(all.begin(), all.end(), content) != all.end();
  }
  int ffmpegRunning() { return static_cast<int>(test::processesWith(live_.url()).size()); }
  [[nodiscard]] std::vector<std::string> statusEvents() {
    std::vector<std::string> out;
    for (const auto& p : h_.shell().payloads("streamer:status")) out.push_back(p["status"]);
    return out;
  }
  // Recording, its file growing, and the page's client on the channel.
  void recordingWithChat() {
    ASSERT_FALSE(h_.app().StartDetection());
    ASSERT_TRUE(eventually([&] { return h_.statusOf("100") == "recording" && ours(); }, kBound));
    ASSERT_TRUE(eventually([&] {
      auto ts = filesEndingIn(".ts");
      return ts.size() == 1 && std::filesystem::file_size(folder() / ts[0]) > 0;
    }, kBound));
  }

  test::FakeDouyin fake_;
  test::FakePushServer push_;
  test::LiveHlsStream live_;
  DetectorHarness h_{{}};
};

TEST_F(ChatRecording, TheEndMessageEndsTheRecordingAndItsChatLiesBesideIt) {
  recordingWithChat();
  push_.send(test::pushFrame({test::chatMessage(11, "观众甲", "主播好"), test::viewersMessage(88)}));
  push_.send(test::pushFrame({test::giftMessage(12, "观众乙", "小心心", 3)}));
  ASSERT_TRUE(eventually([&] { return written("主播好"); }, kBound));
  // The card's viewers, from the channel's count (in the status the page reads).
  ASSERT_TRUE(eventually([&] {
    auto info = h_.app().GetRecordingInfo("100");
    return info && toJson(*info).value("viewers", -1) == 88;
  }, kBound));

  // The room's page says it ended, as the channel does.
  room(4);
  const auto ended = std::chrono::steady_clock::now();
  push_.send(test::pushFrame({test::controlMessage(3)}));
  ASSERT_TRUE(eventually([&] { return h_.statusOf("100") == "completed"; }, kBound)) << h_.statusOf("100");
  const auto finished = std::chrono::steady_clock::now();
  std::cout << "end message to finished file: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(finished - ended).count() << " ms\n";
  EXPECT_TRUE(eventually([&] { return ffmpegRunning() == 0; }, kBound));
  EXPECT_EQ(h_.log().count("📢 弹幕通道通知直播已结束"), 1);
  EXPECT_EQ(h_.log().count("⏹️ 直播已结束: FFmpeg已写完文件并退出"), 1);
  EXPECT_TRUE(eventually([&] { return h_.log().count(std::string("💤 主播 ") + kAnchor + " 的直播已结束") == 1; }, kBound));
  // Offline at once, and not resumed: the next check after the pause finds it ended.
  EXPECT_TRUE(eventually([&] { return !statusEvents().empty() && statusEvents().back() == "offline"; }, kBound));
  EXPECT_EQ(h_.log().count("立即重新检测以继续录制"), 0);
  EXPECT_TRUE(eventually([&] { return h_.log().count("💤 主播 " + std::string(kAnchor) + " 当前未开播") >= 1 ||
                                      statusEvents().size() >= 3; }, kBound));
  EXPECT_EQ(h_.log().count("💤 主播 " + std::string(kAnchor) + " 的直播已结束"), 1);

  // One finished file, which ffprobe reads, and its chat under the same name.
  const auto ts = filesEndingIn(".ts");
  ASSERT_EQ(ts.size(), 1u);
  auto media = test::probeMedia(folder() / ts[0]);
  ASSERT_TRUE(media);
  EXPECT_GT(media->duration, 0);
  const std::string stem = ts[0].substr(0, ts[0].size() - 3);
  EXPECT_EQ(filesEndingIn(".jsonl"), std::vector<std::string>{stem + ".jsonl"});
  EXPECT_EQ(filesEndingIn(".ass"), std::vector<std::string>{stem + ".ass"});
  EXPECT_EQ(filesEndingIn(".xml"), std::vector<std::string>{stem + ".xml"});
  EXPECT_EQ(chatWritten(), std::vector<std::string>{"主播好"});
  const std::string jsonl = test::readText(folder() / (stem + ".jsonl"));
  EXPECT_NE(jsonl.find("\"viewers\":88"), std::string::npos) << jsonl;
  EXPECT_NE(jsonl.find("\"gift\":\"小心心\""), std::string::npos) << jsonl;
  EXPECT_NE(jsonl.find("\"kind\":\"end\""), std::string::npos) << jsonl;
}

TEST_F(ChatRecording, ADroppedChannelDoesNotEndTheRecording) {
  recordingWithChat();
  push_.send(test::pushFrame({test::chatMessage(11, "观众甲", "断开之前")}));
  ASSERT_TRUE(eventually([&] { return written("断开之前"); }, kBound));

  const int accepted = push_.accepted();
  push_.dropClients();
  // The channel is opened again; the recording goes on.
  ASSERT_TRUE(eventually([&] { return push_.accepted() == accepted + 1 && ours(); }, kBound));
  push_.send(test::pushFrame({test::chatMessage(12, "观众乙", "重连之后")}));
  ASSERT_TRUE(eventually([&] { return written("重连之后"); }, kBound));
  EXPECT_EQ(h_.statusOf("100"), "recording");
  EXPECT_EQ(ffmpegRunning(), 1);
  EXPECT_EQ(filesEndingIn(".ts").size(), 1u);
  EXPECT_EQ(filesEndingIn(".jsonl").size(), 1u);  // the same file's chat goes on
  EXPECT_GE(h_.log().count("⚠️ 弹幕连接中断，正在重新连接"), 1);
  EXPECT_EQ(h_.log().count("📢 弹幕通道通知直播已结束"), 0);
}

TEST_F(ChatRecording, ABlockedChannelIsLoggedOnceAndTheRecordingGoesOnWithoutChat) {
  push_.refuse(true);  // the channel answers every handshake 200 DEVICE_BLOCKED
  ASSERT_FALSE(h_.app().StartDetection());
  ASSERT_TRUE(eventually([&] { return h_.log().count("⚠️ 弹幕通道不可用，本场录制不含弹幕") == 1; }, kBound));
  const int refused = push_.refused();  // ours, and the page's own if it got that far
  ASSERT_EQ(h_.statusOf("100"), "recording");
  const auto ts = filesEndingIn(".ts");
  ASSERT_EQ(ts.size(), 1u);
  const auto path = folder() / ts[0];
  const auto sizeAtRefusal = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
  // Several seconds of stream later (a segment a second), long past the watch's pause
  // before a reload: the recording went on, and the channel was neither tried again nor
  // logged again.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) > sizeAtRefusal + 200 * 1024;
  }, kBound));
  EXPECT_EQ(h_.statusOf("100"), "recording");
  EXPECT_EQ(ffmpegRunning(), 1);
  EXPECT_EQ(filesEndingIn(".ts").size(), 1u);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(push_.refused(), refused);
  EXPECT_EQ(push_.accepted(), 0);
  EXPECT_EQ(h_.log().count("弹幕通道不可用"), 1);
  EXPECT_EQ(h_.log().count("弹幕连接中断"), 0);
  EXPECT_TRUE(filesEndingIn(".jsonl").empty());
}

}  // namespace
}  // namespace ombrix
