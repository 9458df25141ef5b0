// Watch workers against the fake Douyin, its rooms read over HTTP (the default), and the
// real ffmpeg recording a local HLS stream. Cadences are shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "detector_test_support.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;
using test::eventually;

// Generous: a probe starts Chromium; this only keeps a broken run from hanging.
constexpr auto kBound = 120s;

test::LiveRoomPageOptions room(const std::string& nickname, int status, const std::string& hls) {
  test::LiveRoomPageOptions o;
  o.nickname = nickname;
  o.status = status;
  o.hlsFullHd = o.hlsHd = hls;
  return o;
}

class DetectorWorkers : public ::testing::Test {
 protected:
  DetectorWorkers() {
    fake_.install();
    DetectorTimings t;
    t.monitorPass = 300ms;
    t.intervalUnit = 40ms;  // the default interval, 15: 600 ms pauses
    t.statusReport = 500ms;
    t.probe.room = douyin::RoomProbeTimings{30s, 300ms};
    t.stopGrace = 1s;
    h_.detector().setTimings(t);
    h_.settings(0, "ts");
  }
  ~DetectorWorkers() override { h_.app().detector->Stop(); }

  void watch(std::vector<Streamer> list) {
    std::unique_lock lock(h_.app().mutex);
    h_.app().streamers = std::move(list);
  }
  // The statuses the page was told for `id`, in order.
  std::vector<std::string> statusEvents(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& p : h_.shell().payloads("streamer:status")) {
      if (p["id"] == id) out.push_back(p["status"]);
    }
    return out;
  }
  int ffmpegRunning() { return static_cast<int>(test::processesWith(hls_.liveUrl()).size()); }

  test::FakeDouyin fake_;
  test::HlsStream hls_;  // the live playlist: ffmpeg waits in a read until it is killed
  DetectorHarness h_{{}};
};

TEST_F(DetectorWorkers, StopEndsTheRecordingAndTheWorkersWindDown) {
  fake_.liveRoom("7300000100", room("甲主播", 2, hls_.liveUrl()));
  watch({test::streamerRecord("100", "甲", "https://live.douyin.com/7300000100")});
  ASSERT_FALSE(h_.app().StartDetection());

  ASSERT_TRUE(eventually([&] { return h_.statusOf("100") == "recording" && ffmpegRunning() == 1; }, kBound));
  EXPECT_EQ(h_.detector().recordingList(), std::vector<std::string>{"甲主播"});
  EXPECT_EQ(statusEvents("100"), std::vector<std::string>{"live"});
  // The registry took the anchor name over and saved it.
  EXPECT_EQ(h_.app().GetStreamers()[0].Name, "甲主播");
  EXPECT_EQ(h_.app().GetStreamers()[0].Status, "live");
  EXPECT_EQ(h_.log().count("更新主播名称: 甲 -> 甲主播"), 1);
  EXPECT_NE(test::readText(h_.work().file("data/streamers.json")).find("甲主播"), std::string::npos);
  ASSERT_TRUE(h_.shell().waitFor("detector:status", [](const auto& p) {
    return !p.empty() && p.back()["recording"] == 1 && p.back()["monitoring"] == 1;
  }, kBound));

  ASSERT_FALSE(h_.app().StopDetection());
  EXPECT_TRUE(h_.detector().watchedIds().empty());  // at once, before any worker has ended
  // Asked to finish, it stays stuck in its read: killed once the grace has passed.
  EXPECT_TRUE(eventually([&] { return ffmpegRunning() == 0; }, kBound));
  EXPECT_TRUE(eventually([&] { return h_.statusOf("100") == "error"; }, kBound));
  EXPECT_EQ(h_.log().count("⚠️ FFmpeg在1.0秒内未结束，已强制终止"), 1);
  EXPECT_TRUE(eventually([&] { return h_.detector().recordingList().empty(); }, kBound));
  EXPECT_TRUE(h_.detector().recordingTimes().empty());
  // The worker leaves at once: cancellation ends its pause.
  EXPECT_TRUE(eventually([&] { return h_.log().count("停止监控主播: 甲") == 1; }, kBound));
  EXPECT_EQ(h_.log().count("主播 甲主播 录制完成"), 1);
}

TEST_F(DetectorWorkers, AddedStreamersGetAWorkerAndRemovedOnesLoseItAtTheNextPass) {
  fake_.liveRoom("7300000200", room("乙主播", 4, hls_.liveUrl()));
  fake_.liveRoom("7300000201", room("丙主播", 4, hls_.liveUrl()));
  watch({test::streamerRecord("200", "乙主播", "https://live.douyin.com/7300000200")});
  ASSERT_FALSE(h_.app().StartDetection());
  ASSERT_TRUE(eventually([&] { return !statusEvents("200").empty(); }, kBound));

  {
    std::unique_lock lock(h_.app().mutex);
    h_.app().streamers.push_back(test::streamerRecord("201", "丙主播", "https://live.douyin.com/7300000201"));
  }
  ASSERT_TRUE(eventually([&] { return !statusEvents("201").empty(); }, kBound));
  EXPECT_EQ(h_.detector().watchedIds(), (std::vector<std::string>{"200", "201"}));
  EXPECT_EQ(statusEvents("201").front(), "offline");

  ASSERT_FALSE(h_.app().RemoveStreamer("200"));
  EXPECT_TRUE(eventually([&] { return h_.detector().watchedIds() == std::vector<std::string>{"201"}; }, kBound));
  EXPECT_TRUE(eventually([&] { return h_.log().count("停止监控主播: 乙主播") == 1; }, kBound));
  EXPECT_EQ(h_.log().count("停止监控主播: 丙主播"), 0);
  EXPECT_EQ(ffmpegRunning(), 0);
}

TEST_F(DetectorWorkers, TwoEntriesOfTheSameAnchorRecordOnce) {
  fake_.liveRoom("7300000300", room("同一主播", 2, hls_.liveUrl()));
  fake_.liveRoom("7300000301", room("同一主播", 2, hls_.liveUrl()));
  watch({test::streamerRecord("300", "一号", "https://live.douyin.com/7300000300"),
         test::streamerRecord("301", "二号", "https://live.douyin.com/7300000301")});
  ASSERT_FALSE(h_.app().StartDetection());

  // Both report "live"; the one that lost the claim keeps probing and reporting.
  ASSERT_TRUE(eventually([&] {
    auto a = statusEvents("300"), b = statusEvents("301");
    return !a.empty() && !b.empty() && std::max(a.size(), b.size()) >= 3;
  }, kBound));
  EXPECT_EQ(ffmpegRunning(), 1);
  EXPECT_EQ(h_.detector().recordingList(), std::vector<std::string>{"同一主播"});
  EXPECT_EQ(h_.app().GetAllRecordings().size(), 1u);
  EXPECT_EQ(h_.log().count("主播 同一主播 正在直播，开始录制..."), 1);
  EXPECT_EQ(h_.log().count("========== 开始录制 =========="), 1);
}

}  // namespace
}  // namespace ombrix
