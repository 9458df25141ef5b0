// At start, what a killed run left in the save root is made whole: with the real ffmpeg
// and ffprobe, files on disk, and the files of this run left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/detector/recording_leftovers.h"
#include "detector_test_support.h"
#include "support/media_probe.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;
namespace fs = std::filesystem;

// Written an hour ago: by a run before this one.
void makeOld(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - 1h); }

TEST(LeftoverRecovery, RemovesUnfinishedRewritesAndRewritesTransportStreamsOfEarlierRunsOnly) {
  DetectorHarness h({});
  h.settings(0, "mp4");
  const fs::path folder = h.saveRoot().path() / "主播";
  fs::create_directories(folder);
  const fs::path leftover = folder / "主播_2025-01-01_10-00-00.mp4";
  const fs::path temp = folder / "主播_2025-01-01_09-00-00.flv.part";
  test::makeTestMedia(leftover, {.seconds = 3});
  test::writeText(temp, "half a rewrite");
  // Each would come before the leftover if it were taken for one.
  const fs::path ofThisRun = folder / "主播_2025-01-01_08-00-00.mp4";  // written now
  const fs::path keptAsTs = folder / "主播_2025-01-01_07-00-00.ts";
  const fs::path otherName = folder / "another_2025-01-01_06-00-00.mp4";
  const fs::path segment = folder / "主播_2025-01-01_05-00-00_000.mp4";  // a finished MP4 slice
  test::makeTestMedia(keptAsTs, {.seconds = 1});
  fs::copy_file(keptAsTs, otherName);
  test::makeTestMedia(segment, {.seconds = 1, .format = "mp4"});
  for (const fs::path& file : {leftover, temp, keptAsTs, otherName, segment}) makeOld(file);
  const std::string ofThisRunBytes = test::readText(keptAsTs);
  test::writeText(ofThisRun, ofThisRunBytes);
  std::vector<std::pair<fs::path, std::string>> untouched;
  for (const fs::path& file : {ofThisRun, keptAsTs, otherName, segment}) untouched.emplace_back(file, test::readText(file));

  h.detector().recoverLeftovers();

  ASSERT_TRUE(test::eventually([&] { return h.log().count("🩹 已将上次未转换的录制转换为 mp4 封装: ") == 1; }))
      << "the leftover was never rewritten";
  EXPECT_EQ(h.log().count("🩹 已将上次未转换的录制转换为 mp4 封装: " + leftover.string()), 1);
  EXPECT_EQ(h.log().count("🧹 已删除上次中断的转换临时文件: " + temp.string()), 1);
  EXPECT_FALSE(fs::exists(temp));
  auto media = test::probeMedia(leftover);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_NEAR(media->duration, 3, 0.5);
  for (const auto& [file, bytes] : untouched) EXPECT_TRUE(test::readText(file) == bytes) << file << " was touched";
  EXPECT_EQ(h.log().count("转换封装失败"), 0);
  EXPECT_EQ(h.log().count("暂不转换封装"), 0);
}

struct NameCase {
  const char* name;
  const char* folder;
  const char* file;
  const char* format;  // empty: not a single recording of an MP4/FLV setting
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class RecordingName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordingName, IsRecognisedOnlyInTheRecordersOwnForm) {
  const NameCase& c = GetParam();
  auto format = singleRecordingFormat(c.folder, c.file);
  EXPECT_EQ(format.value_or(""), c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecordingName,
    ::testing::Values(NameCase{"Mp4", "小明", "小明_2025-03-07_21-05-09.mp4", "mp4"},
                      NameCase{"FlvSecondCopy", "小明", "小明_2025-03-07_21-05-09_2.flv", "flv"},
                      NameCase{"UpperCaseSetting", "a b", "a b_2025-03-07_21-05-09.MP4", "mp4"},
                      NameCase{"TransportStreamSetting", "小明", "小明_2025-03-07_21-05-09.ts", ""},
                      NameCase{"AnotherFolder", "小明", "小红_2025-03-07_21-05-09.mp4", ""},
                      NameCase{"NoStamp", "小明", "小明_final.mp4", ""},
                      NameCase{"TextAfterTheName", "小明", "小明_2025-03-07_21-05-09.mp4.bak", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
