// Which address an attempt records: the HLS address when its playlist answers, the FLV
// one of the same room read when it does not, and the other one once when the first
// fails at once. The real ffmpeg records a real-time HTTP-FLV stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "core/detector/record_source.h"
#include "detector_test_support.h"
#include "support/flv_stream.h"
#include "support/local_server.h"
#include "support/media_probe.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace ombrix {
namespace {

using test::DetectorHarness;

constexpr const char* kId = "20250101000031";
constexpr const char* kStartRun = "▶️  FFmpeg进程启动中...";

douyin::StreamInfo roomStream(const std::string& hls, const std::string& flv) {
  douyin::StreamInfo s = test::liveStream("回退", hls);
  s.FlvURL = flv;
  return s;
}

class RecordSourceTest : public ::testing::Test {
 protected:
  RecordSourceTest() {
    // Each attempt that records ends after a few seconds with a finished file.
    AppSettings s = defaultSettings();
    s.SavePath = h_.saveRoot().str();
    s.SliceDuration = 0;
    s.RecordFormat = "ts";
    s.LimitDuration = 3;
    EXPECT_FALSE(h_.app().UpdateSettings(s));
    // A playlist that answers and lists segments that are gone: the check passes, ffmpeg
    // fails at once without writing anything.
    playlists_.server().Get("/live/index.m3u8", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n#EXTINF:1.0,\nseg1.ts\n#EXT-X-ENDLIST\n",
                      "application/vnd.apple.mpegurl");
    });
    playlists_.start();
  }

  RecordOutcome record(const douyin::StreamInfo& stream) {
    return h_.detector().doRecord({}, stream, test::streamerRecord(kId, "回退", "https://live.douyin.com/31"));
  }
  [[nodiscard]] std::string goneHls() const { return playlists_.baseUrl() + "/live/gone.m3u8"; }
  [[nodiscard]] std::string brokenHls() const { return playlists_.baseUrl() + "/live/index.m3u8"; }

  // The one recording's file, checked to be a playable transport stream from the FLV.
  void expectPlayableRecording() {
    const auto folder = h_.saveRoot().path() / "回退";
    auto files = DetectorHarness::filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    auto media = test::probeMedia(folder / files[0]);
    ASSERT_TRUE(media) << files[0];
    EXPECT_EQ(media->formatName, "mpegts");
    EXPECT_EQ(media->codecs, (std::vector<std::string>{"h264", "aac"}));
    EXPECT_GT(media->duration, 1.0);
  }

  DetectorHarness h_{{}};
  test::LocalServer playlists_;
  test::FlvStream flv_;
};

TEST_F(RecordSourceTest, AnHlsAddressThatDoesNotAnswerIsRecordedFromFlv) {
  // Over HTTPS, as the rooms give their FLV addresses.
  test::TempDir certDir;
  test::FlvStream flv(test::makeTestCertificate(certDir.str(), {"localhost"}));
  ASSERT_TRUE(flv.url().starts_with("https://"));
  const RecordOutcome outcome = record(roomStream(goneHls(), flv.url()));

  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(h_.statusOf(kId), "completed");
  EXPECT_EQ(h_.log().count("⚠️ HLS地址不可用，改用FLV录制: HTTP状态码 404 (" + goneHls() + ")"), 1);
  EXPECT_EQ(h_.log().count("📹 录制URL: " + flv.url()), 1);
  EXPECT_EQ(h_.log().count("📹 录制URL: " + goneHls()), 0);
  EXPECT_EQ(h_.log().count(kStartRun), 1);
  expectPlayableRecording();
  EXPECT_EQ(flv.requests(), 1);
  EXPECT_TRUE(test::eventually([&] { return flv.streaming() == 0; }));  // the stream server let go
}

TEST_F(RecordSourceTest, APlaylistThatAnswersButFailsAtOnceSwitchesToFlvOnce) {
  const RecordOutcome outcome = record(roomStream(brokenHls(), flv_.url()));

  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(h_.statusOf(kId), "completed");
  EXPECT_EQ(h_.log().count("HLS地址不可用"), 0);  // the check passed
  EXPECT_EQ(h_.log().count("❌ 录制出错"), 1);     // the HLS run, diagnosed
  EXPECT_EQ(h_.log().count("🔁 HLS录制在5秒内失败且未写入数据，改用FLV重试"), 1);
  EXPECT_EQ(h_.log().count(kStartRun), 2);
  EXPECT_EQ(h_.log().count("📹 录制URL: " + flv_.url()), 1);
  expectPlayableRecording();
}

TEST_F(RecordSourceTest, WhenBothFailAtOnceEachIsTriedOnce) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/live/stream.flv";
  const RecordOutcome outcome = record(roomStream(goneHls(), refused));

  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.bytes, 0u);
  EXPECT_EQ(h_.statusOf(kId), "error");
  EXPECT_EQ(h_.log().count("⚠️ HLS地址不可用，改用FLV录制"), 1);
  EXPECT_EQ(h_.log().count("🔁 FLV录制在5秒内失败且未写入数据，改用HLS重试"), 1);
  EXPECT_EQ(h_.log().count(kStartRun), 2);
  EXPECT_EQ(h_.log().count("❌ 录制出错"), 2);
  auto lines = h_.log().lines();
  std::vector<std::string> urls;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(urls),
               [](const std::string& l) { return l.starts_with("📹 录制URL: "); });
  EXPECT_EQ(urls, (std::vector<std::string>{"📹 录制URL: " + refused, "📹 录制URL: " + refused,
                                            "📹 录制URL: " + goneHls(), "📹 录制URL: " + goneHls()}));
}

TEST_F(RecordSourceTest, WithoutAnFlvAddressTheHlsAddressIsRecordedAsBefore) {
  const RecordOutcome outcome = record(roomStream(goneHls(), ""));

  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(h_.log().count("⚠️ HLS地址不可用，且没有FLV地址，仍使用HLS录制: HTTP状态码 404"), 1);
  EXPECT_EQ(h_.log().count(kStartRun), 1);
  EXPECT_EQ(h_.log().count("🔁"), 0);
  EXPECT_EQ(h_.log().count("⚠️ 检测到HTTP错误，直播源可能已失效"), 1);  // ffmpeg's own error explains it
}

// Only a run that fails within 5 s is taken for an address that does not work: driven by
// the stand-in ffmpeg, which writes nothing.
struct SwitchCase {
  const char* name;
  const char* exitCode;
  const char* runMs;
  int runs;  // ffmpeg runs of the attempt
};
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class SourceSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SourceSwitch, HappensOnlyAfterAFailureWithinFiveSeconds) {
  const SwitchCase& c = GetParam();
  DetectorHarness h({.fakeFfmpeg = true});
  h.settings(0, "ts");
  test::ScopedEnv exit("OMBRIX_FAKE_FFMPEG_EXIT", c.exitCode);
  test::ScopedEnv delay("OMBRIX_FAKE_FFMPEG_DELAY_MS", c.runMs);
  test::LocalServer media;
  media.server().Get("/live/index.m3u8", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("#EXTM3U\n#EXTINF:1.0,\nseg0.ts\n", "application/vnd.apple.mpegurl");
  });
  media.start();
  const std::string flv = media.baseUrl() + "/live/stream.flv";

  (void)h.detector().doRecord({}, roomStream(media.baseUrl() + "/live/index.m3u8", flv),
                              test::streamerRecord(kId, "回退", "https://live.douyin.com/31"));

  EXPECT_EQ(h.log().count(kStartRun), c.runs);
  EXPECT_EQ(h.log().count("🔁 HLS录制在5秒内失败且未写入数据，改用FLV重试"), c.runs - 1);
  EXPECT_EQ(h.log().count("📹 录制URL: " + flv), c.runs == 2 ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceSwitch,
                         ::testing::Values(SwitchCase{"FailsAtOnce", "1", "0", 2},
                                           SwitchCase{"SucceedsAtOnce", "0", "0", 1},
                                           SwitchCase{"FailsAfterFiveSeconds", "1", "5500", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
