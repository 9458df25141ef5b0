// A finished single-file recording is rewritten into the container its name says, with
// the real ffmpeg, and checked with the real ffprobe.
#include <gtest/gtest.h>

#include <filesystem>

#include "detector_test_support.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;

// The process-wide configuration with other [recording] values, for one test.
class ScopedRecordingConfig {
 public:
  explicit ScopedRecordingConfig(config::RecordingSettings recording) : saved_(*config::current()) {
    config::Config changed = saved_;
    changed.recording = std::move(recording);
    config::setCurrent(changed);
  }
  ~ScopedRecordingConfig() { config::setCurrent(saved_); }
  ScopedRecordingConfig(const ScopedRecordingConfig&) = delete;
  ScopedRecordingConfig& operator=(const ScopedRecordingConfig&) = delete;

 private:
  config::Config saved_;
};

// Records the finished playlist once and waits for the end event, which comes after
// the conversion. The file named by that event.
std::filesystem::path recordOnce(DetectorHarness& h, const test::HlsStream& hls, const std::string& id) {
  h.detector().doRecord({}, test::liveStream("封装", hls.finishedUrl()),
                        test::streamerRecord(id, "封装", "https://live.douyin.com/9"));
  EXPECT_TRUE(h.shell().waitFor("recording:finished", [](const auto& seen) { return !seen.empty(); }, 60s));
  auto finished = h.shell().payloads("recording:finished");
  if (finished.empty()) return {};
  EXPECT_EQ(finished[0]["streamer"], id);
  EXPECT_EQ(finished[0]["event"], "recording_finished");
  return finished[0]["file"].get<std::string>();
}

struct ContainerCase {
  const char* name;
  const char* format;
  bool remux;                 // the [recording] setting
  const char* ffprobeFormat;  // what the file holds afterwards
  const char* extension;      // what its name ends with
  bool converted;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class RecordingContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(RecordingContainer, HoldsWhatItsNameSays) {
  const auto& c = GetParam();
  ScopedRecordingConfig recording({.remux = c.remux});
  test::HlsStream hls({.seconds = 3});
  DetectorHarness h({});
  h.settings(0, c.format);

  const auto file = recordOnce(h, hls, "20250101000011");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.extension(), c.extension);
  // Only the recording: no temporary file left beside it.
  EXPECT_EQ(DetectorHarness::filesIn(file.parent_path()), std::vector<std::string>{file.filename().string()});
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, c.ffprobeFormat);
  EXPECT_GT(media->duration, 2.0);
  EXPECT_EQ(media->codecs, (std::vector<std::string>{"h264", "aac"}));
  EXPECT_EQ(h.shell().payloads("recording:finished")[0]["bytes"], std::filesystem::file_size(file));
  EXPECT_EQ(h.log().count("🔄 已转换为 "), c.converted ? 1 : 0);
  EXPECT_EQ(h.log().count("⚠️ 转换封装失败"), 0);
  if (std::string(c.format) == "mp4" && c.converted) {
    // The index at the front: players can start before the whole file has arrived.
    auto boxes = test::topLevelBoxes(file);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordingContainer,
    ::testing::Values(ContainerCase{"Mp4", "mp4", true, "mov,mp4,m4a,3gp,3g2,mj2", ".mp4", true},
                      ContainerCase{"Flv", "flv", true, "flv", ".flv", true},
                      ContainerCase{"TsStaysAsItIs", "ts", true, "mpegts", ".ts", false},
                      ContainerCase{"RemuxSwitchedOff", "mp4", false, "mpegts", ".mp4", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingContainer, AFailedConversionKeepsAPlayableTransportStreamNamedTs) {
  ScopedRecordingConfig recording({});
  // FLV cannot hold HEVC: ffmpeg refuses the conversion.
  test::HlsStream hls({.seconds = 3, .videoEncoder = "libx265"});
  DetectorHarness h({});
  h.settings(0, "flv");

  const auto file = recordOnce(h, hls, "20250101000012");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.extension(), ".ts");
  EXPECT_EQ(DetectorHarness::filesIn(file.parent_path()), std::vector<std::string>{file.filename().string()});
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mpegts");
  EXPECT_GT(media->duration, 2.0);
  EXPECT_EQ(media->codecs, (std::vector<std::string>{"hevc", "aac"}));
  EXPECT_EQ(h.log().count("⚠️ 转换封装失败，保留 MPEG-TS 文件: " + file.string()), 1);
  EXPECT_EQ(h.log().count("🔄 已转换为 "), 0);
  EXPECT_EQ(h.shell().payloads("recording:finished")[0]["bytes"], std::filesystem::file_size(file));
}

}  // namespace
}  // namespace ombrix
