/*
 * Exercises saving, appending and reading on real files in a temporary folder, under names that
 * include Chinese text and spaces. The parameterised test runs one sequence for each SaveCase:
 * make the folder, write plainly, replace atomically, read back and list the folder. The calls
 * that return a Status hold a value only on failure, so a false has_value() means success.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

struct SaveCase {
  // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* folder;  // below the test's own folder; made by createDirectories
  const char* file;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SaveCase.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class AtomicSave : public testing::TestWithParam<SaveCase> {};

// The names of what lies in `folder`.
std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(utf8Path(folder))) {
    names.insert(utf8String(entry.path().filename()));
  }
  return names;
}

TEST_P(AtomicSave, ReplacesAnExistingFileAndLeavesNothingBeside) {
  test::TempDir dir;
  const std::string folder = utf8String(dir.path() / utf8Path(GetParam().folder));
  const std::string path = folder + kPathSeparator + GetParam().file;
  ASSERT_FALSE(createDirectories(folder, 0755).has_value());
  EXPECT_EQ(fileState(path), FileState::kMissing);

  // Longer than its replacement, so that an overwrite without truncation would leave a tail for
  // the comparison below to catch.
  ASSERT_FALSE(writeFile(path, "the old content, longer than the new", 0644).has_value());
  ASSERT_FALSE(writeFileAtomically(path, "{\"主播\": 1}", 0644).has_value());
  auto read = readFile(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read.value(), "{\"主播\": 1}");
  EXPECT_EQ(fileState(path), FileState::kExists);
  EXPECT_EQ(entriesOf(folder), std::set<std::string>{GetParam().file}) << "no temporary file is left";

  // Again over the saved one, as every later save goes.
  ASSERT_FALSE(writeFileAtomically(path, "", 0644).has_value());
  EXPECT_EQ(readFile(path).value(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, AtomicSave,
    testing::Values(SaveCase{"Plain", "data", "streamers.json"},
                    SaveCase{"ChineseFile", "data", "直播记录.json"},
                    SaveCase{"ChineseFoldersWithSpaces", "录像/主播 名字/2024", "设置 备份.ini"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST(Files, AppendingKeepsWhatWasThere) {
  test::TempDir dir;
  const std::string path = utf8String(dir.path() / utf8Path("日志.log"));
  // The file is opened anew for each line, so the second pass shows that opening neither truncates
  // nor writes from the start.
  for (const char* line : {"第一行\n", "second line\n"}) {
    auto file = WritableFile::openAppend(path, 0644);
    ASSERT_TRUE(file.ok()) << file.error().message();
    Status error;
    // The count is in bytes: the first line has 4 characters but 10 bytes in UTF-8.
    EXPECT_EQ(file->write(line, error), std::string(line).size());
    EXPECT_FALSE(error.has_value());
    EXPECT_FALSE(file->sync().has_value());
  }
  EXPECT_EQ(readFile(path).value(), "第一行\nsecond line\n");
}

TEST(Files, AMissingFileIsAnErrorThatNamesIt) {
  test::TempDir dir;
  const std::string path = utf8String(dir.path() / utf8Path("不存在.json"));
  auto read = readFile(path);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().message().find(path), std::string::npos) << read.error().message();
  EXPECT_EQ(fileState(path), FileState::kMissing);
}

}  // namespace
}  // namespace ombrix::platform
