// Through the detector: a recording cannot be deleted while its rewrite into MP4 is under
// way, neither the rewrite queued at the end of an attempt nor that of a leftover at
// start; once the rewrite is over it goes for good. The real ffmpeg does the rewrite and
// then, before it exits, waits for the test's word: the moment between its output being
// written and that output being renamed over the recording's name, the one a deletion
// used to slip into.
#include <gtest/gtest.h>

#include <filesystem>

#include "detector_test_support.h"
#include "platform/paths.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DetectorHarness;

constexpr const char* kRefused = "该录制文件正在转换格式，请稍后再删除";

// The program put in the working directory as "ffmpeg": the real one, and for a rewrite
// (the only run with "-xerror") a stop at its end until the file "go" appears beside it,
// after saying so with the file "rewriting".
fs::path gatedFfmpeg(const test::TempDir& dir) {
  const auto real = platform::findOnSearchPath("ffmpeg");
  if (!real) throw std::runtime_error("ffmpeg is not on the search path");
  const fs::path script = dir.path() / "ffmpeg";
  test::writeText(script, "#!/bin/sh\n"
                          "here=$(dirname \"$0\")\n"
                          "'" + *real + "' \"$@\" || exit $?\n"
                          "case \" $* \" in *\" -xerror \"*)\n"
                          "  : > \"$here/rewriting\"\n"
                          "  while [ ! -e \"$here/go\" ]; do sleep 0.01; done ;;\n"
                          "esac\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return script;
}

class DetectorRewriteDeletion : public ::testing::Test {
 protected:
  // Waits until the rewrite has written its output and stopped before renaming it.
  [[nodiscard]] bool rewriteHeld() {
    return test::eventually([&] { return fs::exists(h_.work().path() / "rewriting"); });
  }
  void letRewriteEnd() { test::writeText(h_.work().path() / "go", ""); }
  // The only recording listed: its id and full path.
  [[nodiscard]] std::pair<std::string, fs::path> theRecording() {
    const nlohmann::ordered_json listed = h_.app().GetRecordingFiles(0, 10, {});
    if (listed["items"].size() != 1) return {};
    const auto& item = listed["items"][0];
    return {item["id"], platform::utf8Path(item["folder"].get<std::string>()) /
                            platform::utf8Path(item["file"].get<std::string>())};
  }

  test::TempDir tools_;
  DetectorHarness h_{{.ffmpeg = gatedFfmpeg(tools_)}};
};

TEST_F(DetectorRewriteDeletion, OfAFinishedRecordingIsRefusedUntilItsRewriteIsOver) {
  test::HlsStream hls({.seconds = 3});
  h_.settings(0, "mp4");
  h_.detector().doRecord({}, test::liveStream("封装", hls.finishedUrl()),
                         test::streamerRecord("20250101000021", "封装", "https://live.douyin.com/9"));
  ASSERT_TRUE(rewriteHeld()) << "the rewrite never ran";
  const auto [id, file] = theRecording();
  ASSERT_FALSE(id.empty());

  const Status refused = h_.app().DeleteRecordingFile(id);
  letRewriteEnd();

  ASSERT_TRUE(h_.shell().waitFor("recording:finished", [](const auto& seen) { return !seen.empty(); }, 60s));
  if (!refused) {
    ADD_FAILURE() << "deleted under its rewrite";
    EXPECT_FALSE(fs::exists(file)) << "and the rewrite brought it back";
    return;
  }
  EXPECT_EQ(refused->message(), std::string(kRefused) + ": 封装/" + platform::utf8String(file.filename()));
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  // The end is told after the rename: the file may go now, and stays gone.
  EXPECT_FALSE(h_.app().DeleteRecordingFile(id));
  EXPECT_EQ(DetectorHarness::filesIn(file.parent_path()), std::vector<std::string>{});
}

TEST_F(DetectorRewriteDeletion, OfALeftoverIsRefusedWhileItIsRewrittenAtStart) {
  h_.settings(0, "mp4");
  const fs::path file = h_.saveRoot().path() / platform::utf8Path("主播/主播_2025-01-01_10-00-00.mp4");
  fs::create_directories(file.parent_path());
  test::makeTestMedia(file, {.seconds = 3});
  fs::last_write_time(file, fs::file_time_type::clock::now() - 1h);  // an earlier run's

  h_.detector().recoverLeftovers();
  ASSERT_TRUE(rewriteHeld()) << "the leftover was never rewritten";
  const std::string id = theRecording().first;
  ASSERT_FALSE(id.empty());

  const Status refused = h_.app().DeleteRecordingFile(id);
  letRewriteEnd();

  ASSERT_TRUE(refused) << "deleted under its rewrite";
  EXPECT_EQ(refused->message(), std::string(kRefused) + ": 主播/主播_2025-01-01_10-00-00.mp4");
  ASSERT_TRUE(test::eventually([&] { return h_.log().count("🩹 已将上次未转换的录制转换为 mp4 封装: ") == 1; }));
  ASSERT_TRUE(test::eventually([&] { return !h_.app().DeleteRecordingFile(id); })) << "never deletable";
  EXPECT_EQ(DetectorHarness::filesIn(file.parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrix
