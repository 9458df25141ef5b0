// Links under the save path never lead the list or a download outside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/recordings/recording_library.h"
#include "support/temp_dir.h"

namespace ombrix::recordings {
namespace {

namespace fs = std::filesystem;

TEST(RecordingLibraryLinks, LinkedFilesAndFoldersAreNeitherListedNorServed) {
  test::TempDir dir;
  const fs::path root = dir.path() / "video";
  test::writeText(root / "小明" / "小明_2025-03-07_21-05-09.mp4", "a recording");
  // Named like a recording, so once linked under the root its name alone gives no reason to leave
  // it out.
  test::writeText(dir.path() / "outside" / "secret_2025-03-07_21-05-09.mp4", "not a recording");
  fs::create_symlink(dir.path() / "outside" / "secret_2025-03-07_21-05-09.mp4",
                     root / "小明" / "小明_2025-03-08_21-05-09.mp4");
  // Here the file reached is a regular one and only its parent is a link, so a check of the last
  // path component alone would let it through.
  fs::create_directory_symlink(dir.path() / "outside", root / "阿花");
  fs::create_symlink(dir.path() / "outside" / "secret_2025-03-07_21-05-09.mp4", root / "top_2025-03-09_21-05-09.mp4");

  RecordingLibrary library(std::make_shared<RecordingsFile>());
  RecordingPage page = library.list(root.string(), {}, 0, 100, {});

  // Four candidates, three of them behind links, leave one. Fatal on mismatch because items[0] is
  // read next.
  ASSERT_EQ(page.total, 1u);
  EXPECT_EQ(page.items[0].file, "小明/小明_2025-03-07_21-05-09.mp4");
  for (const char* linked : {"小明/小明_2025-03-08_21-05-09.mp4", "阿花/secret_2025-03-07_21-05-09.mp4",
                             "top_2025-03-09_21-05-09.mp4"}) {
    // The list gives no ids for these, so each is computed from the normalized root and relative
    // path: pathOf has to refuse even a well-formed id.
    EXPECT_FALSE(library.pathOf(root.string(), recordingId(normalFolder(root.string()), linked))) << linked;
  }
}

}  // namespace
}  // namespace ombrix::recordings
