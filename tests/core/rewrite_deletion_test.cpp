// A recording queued for its rewrite into MP4, or under it, is not deleted: the rewrite
// would rename its output over the deleted name and bring the file back. With the real
// ffmpeg and ffprobe on a real file, through the rewrite queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/media/remux.h"
#include "core/media/rewrite_claims.h"
#include "core/media/rewrite_queue.h"
#include "core/recordings/recording_library.h"
#include "detector_test_support.h"
#include "support/media_probe.h"
#include "support/test_media.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "该录制文件正在转换格式，请稍后再删除";

TEST(RewriteDeletion, IsRefusedWhileQueuedAndWhileRewritingAndAllowedOnceDone) {
  log::setEchoToStdout(false);
  test::TempDir dir;
  const fs::path root = dir.path() / "video";
  const fs::path file = root / platform::utf8Path("主播/主播_2025-01-01_10-00-00.mp4");
  fs::create_directories(file.parent_path());
  test::makeTestMedia(file, {.seconds = 3});  // a transport stream under the MP4 name

  auto claims = std::make_shared<RewriteClaims>();
  recordings::RecordingLibrary library(std::make_shared<recordings::RecordingsFile>(), nullptr, claims);
  const std::string rootText = platform::utf8String(root);
  const std::string id = recordings::recordingId(recordings::normalFolder(rootText), "主播/主播_2025-01-01_10-00-00.mp4");

  RewriteQueue queue;
  // A rewrite ahead of this one, still running: this one waits in the queue.
  std::promise<void> ahead;
  queue.submit([gate = ahead.get_future().share()](const utils::CancelToken&) { gate.wait(); });
  // Claimed as it is queued, as the recorder does.
  auto claim = std::make_shared<RewriteClaims::Claim>(claims->claim(platform::utf8String(file)));
  std::promise<Status> duringRewrite;
  std::promise<RemuxOutcome> rewritten;
  queue.submit([&, claim](const utils::CancelToken& closing) {
    RemuxOptions options;
    options.ffmpegPath = "ffmpeg";
    options.ffprobePath = "ffprobe";
    // Asked inside the rewrite, before ffmpeg starts: the moment to try the deletion.
    options.freeBytes = [&](const std::string&) -> std::optional<std::int64_t> {
      duringRewrite.set_value(library.remove(rootText, {}, id));
      return std::nullopt;
    };
    RemuxOutcome outcome = remuxRecording(options, platform::utf8String(file), "mp4", closing);
    *claim = RewriteClaims::Claim();
    rewritten.set_value(outcome);
  });

  const Status whileQueued = library.remove(rootText, {}, id);
  EXPECT_TRUE(fs::exists(file));
  ahead.set_value();  // before any assertion can end the test: the queue's thread waits on it
  ASSERT_TRUE(whileQueued);
  EXPECT_EQ(whileQueued->message(), std::string(kRefused) + ": 主播/主播_2025-01-01_10-00-00.mp4");

  Status whileRewriting = duringRewrite.get_future().get();
  const RemuxOutcome outcome = rewritten.get_future().get();
  ASSERT_TRUE(whileRewriting);
  EXPECT_EQ(whileRewriting->message(), std::string(kRefused) + ": 主播/主播_2025-01-01_10-00-00.mp4");
  ASSERT_TRUE(outcome.remuxed);
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");

  // Done: deleted for good.
  EXPECT_FALSE(library.remove(rootText, {}, id));
  queue.close();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(test::DetectorHarness::filesIn(file.parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrix
