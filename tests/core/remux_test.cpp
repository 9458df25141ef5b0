// The rewrite of a finished single file into its container, with the real ffmpeg and
// ffprobe: when the output replaces the transport stream, and when the recording is
// kept as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/media/remux.h"
#include "detector_test_support.h"
#include "support/media_probe.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

using test::DetectorHarness;

enum class Ends {
  kRewritten,  // an MP4 under the recording's name
  kKeptAsTs,   // the transport stream, renamed .ts for good
  kLeftAsItWas,  // the transport stream under the recording's name, for the next start
};

struct RewriteCase {
  const char* name;
  test::TestMediaOptions input;
  bool packetsLost = false;
  // Free bytes beyond the input's size plus the headroom (negative: that much short).
  std::int64_t spareRoom = 0;
  bool closing = false;
  Ends ends = Ends::kRewritten;
  const char* logged = "";
};
void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, ReplacesTheTransportStreamOnlyWithAWholeCopy) {
  const RewriteCase& c = GetParam();
  log::setEchoToStdout(false);
  test::LogCapture log;
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "主播_2025-01-01_10-00-00.mp4";
  test::makeTestMedia(file, c.input);
  if (c.packetsLost) test::losePackets(file, 40);
  const std::string original = test::readText(file);
  const auto size = static_cast<std::int64_t>(original.size());

  RemuxOptions options;
  options.ffmpegPath = "ffmpeg";
  options.ffprobePath = "ffprobe";
  std::string measured;
  options.freeBytes = [&](const std::string& folder) -> std::optional<std::int64_t> {
    measured = folder;
    return size + kRemuxHeadroom + c.spareRoom;
  };
  utils::CancelToken cancel;
  if (c.closing) cancel.cancel();

  const RemuxOutcome outcome = remuxRecording(options, file.string(), "mp4", cancel);

  EXPECT_EQ(measured, dir.str());
  EXPECT_EQ(log.count(c.logged), 1) << c.logged;
  std::filesystem::path kept = file;
  if (c.ends == Ends::kKeptAsTs) kept.replace_extension(".ts");
  EXPECT_EQ(outcome.path, kept.string());
  EXPECT_EQ(outcome.remuxed, c.ends == Ends::kRewritten);
  EXPECT_EQ(outcome.deferred, c.ends == Ends::kLeftAsItWas);
  // One file, no temporary one beside it.
  EXPECT_EQ(DetectorHarness::filesIn(dir.path()), std::vector<std::string>{kept.filename().string()});
  if (c.ends != Ends::kRewritten) {
    EXPECT_TRUE(test::readText(kept) == original) << "the recording was changed";
    return;
  }
  auto media = test::probeMedia(kept);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_NEAR(media->duration, c.input.seconds, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rewrite,
    ::testing::Values(
        RewriteCase{.name = "ExactlyTheRoomNeeded", .input = {.seconds = 3}, .ends = Ends::kRewritten,
                    .logged = "🔄 已转换为 mp4 封装: "},
        RewriteCase{.name = "OneByteShortOfTheRoom", .input = {.seconds = 3}, .spareRoom = -1,
                    .ends = Ends::kLeftAsItWas, .logged = "⏸️ 暂不转换封装，下次启动时再转换: "},
        RewriteCase{.name = "PacketsLostOnTheWayStopTheCopy", .input = {.seconds = 6}, .packetsLost = true,
                    .ends = Ends::kKeptAsTs, .logged = "⚠️ 转换封装失败，保留 MPEG-TS 文件: "},
        RewriteCase{.name = "OutputShorterThanTheInput", .input = {.seconds = 6, .leapAt = 3},
                    .ends = Ends::kKeptAsTs, .logged = "(时长不符: 原文件 10"},
        RewriteCase{.name = "ProgramClosing", .input = {.seconds = 3}, .closing = true,
                    .ends = Ends::kLeftAsItWas, .logged = "(程序正在退出)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
