// Watch workers against the fake Douyin, its rooms read over HTTP (the default), and the
// real ffmpeg recording a local live HLS stream. Cadences are shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "detector_test_support.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/live_hls_stream.h"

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
  int ffmpegRunning() { return static_cast<int>(test::processesWith(live_.url()).size()); }
  // The bytes of every file in `folder`.
  static std::uintmax_t bytesIn(const std::filesystem::path& folder) {
    std::uintmax_t sum = 0;
    for (const std::string& name : DetectorHarness::filesIn(folder)) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(folder / name, ec);
      if (!ec) sum += size;
    }
    return sum;
  }
  // The stream goes on, so the recording in `folder` grows while it runs: bytes arrive,
  // and more after them.
  static bool bytesArrive(const std::filesystem::path& folder) {
    if (!eventually([&] { return bytesIn(folder) > 0; }, kBound)) return false;
    const std::uintmax_t some = bytesIn(folder);
    return eventually([&] { return bytesIn(folder) > some; }, kBound);
  }

  test::FakeDouyin fake_;
  test::LiveHlsStream live_;  // a live stream that goes on for as long as it is read
  DetectorHarness h_{{}};
};

TEST_F(DetectorWorkers, StopEndsTheRecordingAndTheWorkersWindDown) {
  fake_.liveRoom("7300000100", room("甲主播", 2, live_.url()));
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
  const std::filesystem::path folder = h_.saveRoot().path() / "甲主播";
  ASSERT_TRUE(bytesArrive(folder)) << bytesIn(folder) << " bytes";
  const std::uintmax_t recorded = bytesIn(folder);

  ASSERT_FALSE(h_.app().StopDetection());
  EXPECT_TRUE(h_.detector().watchedIds().empty());  // at once, before any worker has ended
  // Asked to finish: it finishes its file, or, stuck in a read where it looks for no `q`,
  // is killed once the grace has passed (which of the two depends on where the stop
  // finds it; the kill has a test of its own).
  EXPECT_TRUE(eventually([&] { return ffmpegRunning() == 0; }, kBound));
  EXPECT_TRUE(eventually([&] { return h_.statusOf("100") != "recording"; }, kBound));
  if (h_.statusOf("100") == "error") {
    EXPECT_EQ(h_.log().count("⚠️ FFmpeg在1.0秒内未结束，已强制终止"), 1);
  } else {
    EXPECT_EQ(h_.statusOf("100"), "completed");
    EXPECT_EQ(h_.log().count("⏹️ 停止录制: FFmpeg已写完文件并退出"), 1);
  }
  EXPECT_TRUE(eventually([&] { return h_.detector().recordingList().empty(); }, kBound));
  EXPECT_TRUE(h_.detector().recordingTimes().empty());
  // The worker leaves at once: cancellation ends its pause.
  EXPECT_TRUE(eventually([&] { return h_.log().count("停止监控主播: 甲") == 1; }, kBound));
  EXPECT_EQ(h_.log().count("主播 甲主播 录制完成"), 1);
  EXPECT_EQ(DetectorHarness::filesIn(folder).size(), 1u);
  EXPECT_GE(bytesIn(folder), recorded);  // the file stays
}

TEST_F(DetectorWorkers, AddedStreamersGetAWorkerAndRemovedOnesLoseIt) {
  fake_.liveRoom("7300000200", room("乙主播", 4, live_.url()));
  fake_.liveRoom("7300000201", room("丙主播", 4, live_.url()));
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
  fake_.liveRoom("7300000300", room("同一主播", 2, live_.url()));
  fake_.liveRoom("7300000301", room("同一主播", 2, live_.url()));
  watch({test::streamerRecord("300", "一号", "https://live.douyin.com/7300000300"),
         test::streamerRecord("301", "二号", "https://live.douyin.com/7300000301")});
  ASSERT_FALSE(h_.app().StartDetection());

  // Both report "live"; the one that lost the claim keeps probing and reporting.
  ASSERT_TRUE(eventually([&] {
    auto a = statusEvents("300"), b = statusEvents("301");
    return !a.empty() && !b.empty() && std::max(a.size(), b.size()) >= 3;
  }, kBound));
  EXPECT_EQ(ffmpegRunning(), 1);
  EXPECT_TRUE(bytesArrive(h_.saveRoot().path() / "同一主播"));
  EXPECT_EQ(DetectorHarness::filesIn(h_.saveRoot().path() / "同一主播").size(), 1u);
  EXPECT_EQ(h_.detector().recordingList(), std::vector<std::string>{"同一主播"});
  EXPECT_EQ(h_.app().GetAllRecordings().size(), 1u);
  EXPECT_EQ(h_.log().count("主播 同一主播 正在直播，开始录制..."), 1);
  EXPECT_EQ(h_.log().count("========== 开始录制 =========="), 1);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// The log's "(N 秒后再试)" of every failed start, in order.
std::vector<int> retrySeconds(test::LogCapture& log) {
  std::vector<int> out;
  for (const std::string& line : log.lines()) {
    const auto at = line.find("秒后再试");
    if (line.find("的录制未能开始：") == std::string::npos || at == std::string::npos) continue;
    const auto open = line.rfind("（", at);
    out.push_back(std::stoi(line.substr(open + std::string("（").size())));
  }
  return out;
}

TEST_F(DetectorWorkers, ARecordingThatCannotStartIsShownWithItsReasonAndTriedLessOftenUntilItCan) {
  // A save path that was a folder when it was saved and is a file now.
  const std::filesystem::path savePath = h_.saveRoot().path() / "录像";
  std::filesystem::create_directories(savePath);
  AppSettings s = h_.app().GetSettings();
  s.SavePath = savePath.string();
  ASSERT_FALSE(h_.app().UpdateSettings(s));
  std::filesystem::remove(savePath);
  test::writeText(savePath, "not a folder");
  fake_.liveRoom("7300000400", room("丁主播", 2, live_.url()));
  watch({test::streamerRecord("400", "丁", "https://live.douyin.com/7300000400")});
  ASSERT_FALSE(h_.app().StartDetection());

  ASSERT_TRUE(h_.shell().waitFor("recording:failed", [](const auto& p) { return p.size() >= 4; }, kBound));
  for (const auto& event : h_.shell().payloads("recording:failed")) {
    EXPECT_EQ(event["streamerId"], "400");
    EXPECT_EQ(event["status"], "failed");
    EXPECT_EQ(event["reason"].template get<std::string>().rfind("无法创建保存目录（", 0), 0u) << event.dump();
    EXPECT_TRUE(event.contains("retryTime"));
  }
  auto info = h_.app().GetRecordingInfo("400");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Status, "failed");
  // The pause is 600 ms: each retry waits twice as long as the one before.
  const std::vector<int> waits = retrySeconds(h_.log());
  ASSERT_GE(waits.size(), 4u);
  EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 4), (std::vector<int>{1, 2, 3, 5}));
  // Not reported as a recording that completed; the checks went on meanwhile.
  EXPECT_EQ(h_.log().count("主播 丁主播 录制完成"), 0);
  EXPECT_GT(statusEvents("400").size(), waits.size());
  // One attempt per failure reported (the last may not have reported yet).
  const int attempts = h_.log().count("❌ 创建目录失败");
  EXPECT_GE(attempts, static_cast<int>(waits.size()));
  EXPECT_LE(attempts, static_cast<int>(retrySeconds(h_.log()).size()) + 1);

  // Mended: the next attempt records.
  std::filesystem::remove(savePath);
  std::filesystem::create_directories(savePath);
  EXPECT_TRUE(eventually([&] { return h_.statusOf("400") == "recording" && ffmpegRunning() == 1; }, kBound));
  EXPECT_TRUE(bytesArrive(savePath / "丁主播"));
}

TEST_F(DetectorWorkers, RemovingARecordingStreamerEndsItsWatchAtOnceAndFfmpegFinishesItsFile) {
  DetectorTimings t = h_.detector().timings();
  t.monitorPass = 1h;  // the removal must not wait for a pass
  t.stopGrace = 30s;
  h_.detector().setTimings(t);
  test::HlsStream moving({.seconds = 60, .segmentDelay = 1000ms});  // reads `q` between packets
  fake_.liveRoom("7300000500", room("戊主播", 2, moving.finishedUrl()));
  fake_.liveRoom("7300000501", room("己主播", 4, live_.url()));
  watch({test::streamerRecord("500", "戊", "https://live.douyin.com/7300000500"),
         test::streamerRecord("501", "己", "https://live.douyin.com/7300000501")});
  ASSERT_FALSE(h_.app().StartDetection());
  ASSERT_TRUE(eventually([&] { return h_.statusOf("500") == "recording"; }, kBound));
  ASSERT_TRUE(eventually([&] { return test::processesWith(moving.finishedUrl()).size() == 1; }, kBound));

  ASSERT_FALSE(h_.app().RemoveStreamer("500"));
  EXPECT_EQ(h_.detector().watchedIds(), std::vector<std::string>{"501"});
  EXPECT_TRUE(eventually([&] { return test::processesWith(moving.finishedUrl()).empty(); }, kBound));
  EXPECT_TRUE(eventually([&] { return h_.statusOf("500") == "completed"; }, kBound));
  EXPECT_EQ(h_.log().count("⏹️ 停止录制: FFmpeg已写完文件并退出"), 1);
  EXPECT_EQ(h_.log().count("已删除主播 戊主播，已停止对其检测与录制（已录制的文件保留）"), 1);
  EXPECT_EQ(DetectorHarness::filesIn(h_.saveRoot().path() / "戊主播").size(), 1u);
  EXPECT_TRUE(eventually([&] { return h_.log().count("停止监控主播: 戊") == 1; }, kBound));
  EXPECT_EQ(h_.log().count("停止监控主播: 己"), 0);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

TEST_F(DetectorWorkers, EachBroadcastSeenIsKeptWithWhetherItWasRecorded) {
  test::HlsStream stream;  // a finished playlist: each recording ends by itself
  fake_.liveRoom("7300000600", room("庚主播", 2, stream.finishedUrl()));
  fake_.liveRoom("7300000601", room("辛主播", 4, live_.url()));
  watch({test::streamerRecord("600", "庚", "https://live.douyin.com/7300000600"),
         test::streamerRecord("601", "辛", "https://live.douyin.com/7300000601")});
  const auto before = std::chrono::system_clock::now();
  ASSERT_FALSE(h_.app().StartDetection());
  ASSERT_TRUE(eventually([&] { return h_.statusOf("600") == "completed"; }, kBound));
  fake_.liveRoom("7300000600", room("庚主播", 4, stream.finishedUrl()));

  history::BroadcastHistory& seen = h_.detector().broadcastHistory();
  ASSERT_TRUE(eventually([&] {
    auto b = seen.broadcasts("600");
    return b.size() == 1 && b[0].end.has_value();
  }, kBound));
  const history::Broadcast broadcast = seen.broadcasts("600")[0];
  EXPECT_TRUE(broadcast.recorded);
  EXPECT_GE(broadcast.start, before - 1s);
  EXPECT_GE(*broadcast.end, broadcast.start);
  EXPECT_TRUE(seen.broadcasts("601").empty());  // never seen live

  // Kept beside the data file, for the next start.
  history::BroadcastHistory again(h_.work().file("data/recordings.json"));
  again.load();
  ASSERT_EQ(again.broadcasts("600").size(), 1u);
  EXPECT_TRUE(again.broadcasts("600")[0].recorded);
}

}  // namespace
}  // namespace ombrix
