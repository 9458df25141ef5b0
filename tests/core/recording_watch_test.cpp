// The duration limit and the stall watchdog around a real ffmpeg recording a local stream.
#include <gtest/gtest.h>

#include <future>

#include "detector_test_support.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;

class RecordingWatch : public ::testing::Test {
 protected:
  RecordingWatch() : saved_(*config::current()) {}
  ~RecordingWatch() override { config::setCurrent(saved_); }

  void stallAfter(std::int64_t seconds) {
    config::Config c = saved_;
    c.recording.stallTimeoutSeconds = seconds;
    config::setCurrent(c);
  }
  void quickTimings() {
    DetectorTimings t;
    t.attemptTick = 100ms;
    t.stopGrace = 2s;
    h_.detector().setTimings(t);
  }
  // doRecord on a thread of its own; a run that never ends is killed through its token
  // once the bound has passed, so that a broken watchdog fails instead of hanging.
  std::optional<RecordOutcome> record(const std::string& url, const std::string& id) {
    utils::CancelToken token;
    auto run = std::async(std::launch::async, [&] {
      return h_.detector().doRecord(token, test::liveStream("看门狗", url),
                                    test::streamerRecord(id, "看门狗", "https://live.douyin.com/8"));
    });
    if (run.wait_for(90s) != std::future_status::ready) {
      token.cancel();
      run.wait();
      return std::nullopt;
    }
    return run.get();
  }

  config::Config saved_;
  DetectorHarness h_{{}};
};

TEST_F(RecordingWatch, AStalledFfmpegIsEnded) {
  stallAfter(1);
  quickTimings();
  h_.settings(0, "ts");
  test::HlsStream hls;  // the live playlist never moves on: nothing more ever arrives

  auto outcome = record(hls.liveUrl(), "20250101000021");
  ASSERT_TRUE(outcome) << "the watchdog did not end ffmpeg";
  EXPECT_EQ(outcome->stop, AttemptStop::kStall);
  EXPECT_TRUE(outcome->ran);
  EXPECT_EQ(h_.log().count("⚠️ 录制文件 1 秒未增长，结束本次录制"), 1);
  EXPECT_TRUE(test::processesWith(hls.liveUrl()).empty());
}

TEST_F(RecordingWatch, WithoutTheWatchdogAStalledFfmpegRunsOn) {
  stallAfter(0);
  quickTimings();
  h_.settings(0, "ts");
  test::HlsStream hls;
  utils::CancelToken token;
  auto run = std::async(std::launch::async, [&] {
    return h_.detector().doRecord(token, test::liveStream("看门狗", hls.liveUrl()),
                                  test::streamerRecord("20250101000022", "看门狗", "https://live.douyin.com/8"));
  });
  // Well past the one-second stall of the case above, it still runs.
  EXPECT_EQ(run.wait_for(4s), std::future_status::timeout);
  token.cancel();
  EXPECT_EQ(run.get().stop, AttemptStop::kNone);
  EXPECT_EQ(h_.log().count("未增长"), 0);
}

TEST_F(RecordingWatch, TheDurationLimitEndsTheAttemptWithAFinishedFile) {
  stallAfter(0);
  quickTimings();
  AppSettings s = defaultSettings();
  s.SavePath = h_.saveRoot().str();
  s.SliceDuration = 0;
  s.RecordFormat = "ts";
  s.LimitDuration = 2;
  ASSERT_FALSE(h_.app().UpdateSettings(s));
  test::HlsStream hls({.seconds = 60});

  auto outcome = record(hls.rollingUrl(), "20250101000023");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->stop, AttemptStop::kLimit);
  EXPECT_TRUE(outcome->success);
  EXPECT_GT(outcome->bytes, 0u);
  EXPECT_EQ(h_.statusOf("20250101000023"), "completed");
  EXPECT_EQ(h_.log().count("⏱️ 录制已达到限制时长 2 秒，结束本次录制"), 1);
  EXPECT_EQ(h_.log().count("❌ 录制出错"), 0);
  // Asked, not killed: ffmpeg closed the file properly.
  auto files = DetectorHarness::filesIn(h_.saveRoot().path() / "看门狗");
  ASSERT_EQ(files.size(), 1u);
  auto media = test::probeMedia(h_.saveRoot().path() / "看门狗" / files[0]);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mpegts");
  EXPECT_GT(media->duration, 0.5);
}

}  // namespace
}  // namespace ombrix
