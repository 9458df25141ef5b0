// The log tab's reads of the application log: the last lines, then what was added.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/app/log_tail.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

class LogTailTest : public ::testing::Test {
 protected:
  // The test's name keeps this fixture's tests in separate folders. Clearing the folder first
  // matters because append adds to whatever is there, so remains of a killed run would shift the
  // offsets.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ombrix-log-tail-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void append(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" and byte counts exactly as given, and the temporary stream closes
    // at the end of the statement, so the text can be read back at once.
    std::ofstream(folder_ / name, std::ios::app | std::ios::binary) << text;
  }
  std::string folder() const { return folder_.string(); }

  fs::path folder_;
};

TEST_F(LogTailTest, NoLogGivesNothing) {
  // An empty name with offset 0 stands for a reader that has seen nothing yet.
  LogTail tail = readLogTail(folder(), "", 0, 1024);
  EXPECT_EQ(tail.file, "");
  EXPECT_TRUE(tail.lines.empty());
}

TEST_F(LogTailTest, FirstReadTakesTheNewestFilesLastWholeLinesThenWhatFollows) {
  append("app_20270101.log", "old day\n");
  append("app_20270102.log", "first line\nsecond line\nthird line\nunfinished");
  append("notes.log", "not a log of the program\n");
  // The file has 44 bytes, so the last 25 start at byte 19 with "ine". That broken line is
  // dropped, and "unfinished" is held back because no line feed ends it yet.
  LogTail tail = readLogTail(folder(), "", 0, 25);  // cuts into "second line"
  EXPECT_EQ(tail.file, "app_20270102.log");
  EXPECT_TRUE(tail.restarted);
  EXPECT_EQ(tail.lines, (std::vector<std::string>{"third line"}));

  append("app_20270102.log", " now ended\r\nnext\n");
  // Only name and offset carry over between reads, so the offset has to stay before "unfinished"
  // for the line to come out whole here. The "\r" before the line feed is stripped.
  LogTail more = readLogTail(folder(), tail.file, tail.offset, 1024);
  EXPECT_FALSE(more.restarted);
  EXPECT_EQ(more.lines, (std::vector<std::string>{"unfinished now ended", "next"}));
  LogTail none = readLogTail(folder(), more.file, more.offset, 1024);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.offset, more.offset);
}

TEST_F(LogTailTest, ANewDaysFileOrAShorterFileStartsAgain) {
  append("app_20270102.log", "a\nb\n");
  LogTail tail = readLogTail(folder(), "", 0, 1024);
  EXPECT_EQ(tail.lines, (std::vector<std::string>{"a", "b"}));
  append("app_20270103.log", "new day\n");
  // Named for a later day (written while the zone was another) but not written since.
  append("app_20270105.log", "written in another zone\n");
  // The write time outranks the date in the name: 0105 is set an hour behind 0103, so 0103 is the
  // file to follow.
  fs::last_write_time(folder_ / "app_20270105.log", fs::last_write_time(folder_ / "app_20270103.log") - std::chrono::hours(1));
  LogTail next = readLogTail(folder(), tail.file, tail.offset, 1024);
  EXPECT_TRUE(next.restarted);
  EXPECT_EQ(next.file, "app_20270103.log");
  EXPECT_EQ(next.lines, (std::vector<std::string>{"new day"}));
  // The file holds 8 bytes, so offset 999 can't belong to it and reading starts over as on a first
  // read.
  LogTail beyond = readLogTail(folder(), next.file, 999, 1024);
  EXPECT_TRUE(beyond.restarted);
  EXPECT_EQ(beyond.lines, (std::vector<std::string>{"new day"}));
}

}  // namespace
}  // namespace ombrix
