// A live recording through a pause of the page reads: the fake Douyin refuses every read
// (a second streamer's checks start the pause), while the stream's own server, a local
// HLS stream behind a relay that fails on cue, goes on answering. Real ffmpeg records it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/stream_relay.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

constexpr auto kBound = 60s;  // only keeps a broken run from hanging
const std::string kLiveRoom = "7360000001";
const std::string kOtherRoom = "7360000002";

std::string roomLink(const std::string& id) { return "https://live.douyin.com/" + id; }

std::string baseOf(const std::string& url) { return url.substr(0, url.find('/', url.find("://") + 3)); }

class RecordingThroughPause : public ::testing::Test {
 protected:
  RecordingThroughPause() : saved_(*config::current()) {
    log::setEchoToStdout(false);
    fake_.install();
    test::LiveRoomPageOptions live;
    live.nickname = "续录主播";
    live.status = 2;
    live.hlsFullHd = live.hlsHd = relay_.url("/rolling/index.m3u8");
    live.flvFullHd = live.flvHd = "";
    fake_.liveRoom(kLiveRoom, live);
    test::LiveRoomPageOptions other;
    other.nickname = "别的主播";
    other.status = 4;
    fake_.liveRoom(kOtherRoom, other);

    AppSettings s = defaultSettings();
    s.SavePath = saveRoot_.str();
    s.SliceDuration = 0;
    s.RecordFormat = "ts";
    s.DetectionInterval = 5;
    host_.setSettings(s);
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.intervalUnit = 20ms;  // 100 ms pauses: the other streamer is refused three times at once
    t.statusReport = 10s;
    t.stopGrace = 2s;
    detector_->setTimings(t);
  }
  ~RecordingThroughPause() override {
    detector_->Stop();
    detector_.reset();  // joins the workers before the servers go
    config::setCurrent(saved_);
  }

  void startRecordingThenBan(std::chrono::milliseconds pause) {
    host_.setBudget({.perSecond = 0, .readsInFlight = 0, .blockedInARow = 3, .firstPause = pause,
                     .longestPause = 60min});
    host_.watch({test::streamerRecord("live", "续录主播", roomLink(kLiveRoom)),
                 test::streamerRecord("other", "别的主播", roomLink(kOtherRoom))});
    detector_->Start(utils::CancelToken());
    // Recording, and for long enough (five seconds) that a break counts as a cut-off.
    ASSERT_TRUE(eventually([&] { return host_.recordingOf("live") == "recording"; }, kBound));
    ASSERT_TRUE(eventually([&] { return hls_.served().size() >= 9; }, kBound));
    fake_.gate().banNow(1h, test::DouyinGate::Refusal::kCaptcha);
    ASSERT_TRUE(eventually([&] { return (pausedUntil_ = host_.budget().pausedUntil()).has_value(); }, kBound));
    pausedAt_ = Clock::now();
  }

  [[nodiscard]] int douyinRequestsSince(Clock::time_point from) const {
    auto times = fake_.gate().requestTimes();
    return static_cast<int>(std::count_if(times.begin(), times.end(), [&](auto t) { return t > from; }));
  }
  [[nodiscard]] std::vector<std::string> recordedFiles() const {
    return test::DetectorHarness::filesIn(saveRoot_.path() / "续录主播");
  }

  config::Config saved_;
  test::TempDir saveRoot_;
  test::FakeDouyin fake_;
  test::HlsStream hls_{{.seconds = 120}};
  test::StreamRelay relay_{baseOf(hls_.rollingUrl())};
  test::LogCapture log_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
  std::optional<Clock::time_point> pausedUntil_;
  Clock::time_point pausedAt_;
};

TEST_F(RecordingThroughPause, ABrokenOffRecordingGoesOnFromItsStreamWithoutWaitingForThePause) {
  startRecordingThenBan(10min);
  relay_.dropNextPlaylist();

  // ffmpeg's input breaks off; the next recording begins from the same address.
  ASSERT_TRUE(eventually([&] { return host_.recordingsStarted("live") == 2; }, kBound))
      << "the recording waited for the pause";
  EXPECT_EQ(relay_.playlistsDropped(), 1);
  EXPECT_EQ(log_.count("⏯️ 抖音暂停访问期间，主播 续录主播 的直播流仍有应答，继续录制: " +
                       relay_.url("/rolling/index.m3u8")),
            1);
  EXPECT_EQ(log_.count("🔄 主播 续录主播 的录制已结束，立即重新检测以继续录制"), 0);
  // Within the pause, and without a read of Douyin's pages.
  EXPECT_EQ(host_.budget().pausedUntil(), pausedUntil_);
  EXPECT_EQ(douyinRequestsSince(pausedAt_), 0);
  // The second recording writes a file of its own.
  ASSERT_TRUE(eventually([&] {
    auto files = recordedFiles();
    if (files.size() != 2) return false;
    std::error_code ec;
    return std::filesystem::file_size(saveRoot_.path() / "续录主播" / files[1], ec) > 0 && !ec;
  }, kBound));
  EXPECT_GE(relay_.playlistsAfterDrop(), 2);  // the look at the address, then ffmpeg's own reads
}

TEST_F(RecordingThroughPause, AStreamThatNoLongerAnswersWaitsForThePauseAndThenForTheRoom) {
  startRecordingThenBan(20s);
  const int roomReads = fake_.hits("live.douyin.com", "/" + kLiveRoom);
  relay_.refuseFromNowOn();  // the address has expired: every request is answered 404

  ASSERT_TRUE(eventually([&] { return log_.count("⏸️ 主播 续录主播 的直播流已无应答") == 1; }, kBound));
  EXPECT_EQ(host_.recordingsStarted("live"), 1);
  EXPECT_EQ(log_.count("⏯️"), 0);
  // The room is read again once the pause is over, not before.
  ASSERT_TRUE(host_.budget().pausedUntil().has_value()) << "the pause ended before the stream was given up";
  EXPECT_EQ(fake_.hits("live.douyin.com", "/" + kLiveRoom), roomReads);
  fake_.gate().banNow(0ms, test::DouyinGate::Refusal::kCaptcha);
  ASSERT_TRUE(eventually([&] { return fake_.hits("live.douyin.com", "/" + kLiveRoom) > roomReads; }, kBound));
  EXPECT_GE(Clock::now(), *pausedUntil_);
}

}  // namespace
}  // namespace ombrix
