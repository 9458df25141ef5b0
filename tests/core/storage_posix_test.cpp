// What the data file's saving does with POSIX's own means: file modes and a file size
// limit standing in for a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "storage_fixture.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using test::StorageTest;
using test::streamer;

TEST_F(StorageTest, FirstListSaveWritesTheFileWithMode0644) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1")}));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~umask);
}

TEST_F(StorageTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryBehind) {
  ASSERT_FALSE(storage_.SaveStreamers({streamer("1")}));
  std::string before = test::readText(file_);
  // A file size limit makes the write fail part-way, as a full disk would; an in-place
  // rewrite would leave a truncated data file.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<Streamer> many(50, streamer("2"));
  Status error = storage_.SaveStreamers(many);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(error.has_value());
  EXPECT_EQ(test::readText(file_), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path() / "data")) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace ombrix
