// Every argument reaches the child as it was given, byte for byte: no shell reads it,
// and on Windows the one command line the child splits again gives back each argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/support/test_child.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using test::readLines;
using test::spawnOk;

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ChildArguments : public testing::TestWithParam<ArgumentCase> {};

// The child echoes each argument on a line; a marker after them shows where they end,
// so that a lost empty argument or a split one cannot go unseen.
TEST_P(ChildArguments, ArriveAsTheyWereGiven) {
  std::vector<std::string> steps = {"echo-args"};
  steps.insert(steps.end(), GetParam().args.begin(), GetParam().args.end());
  steps.push_back("end");
  auto options = test::testChild(steps);
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  std::vector<std::string> expected = GetParam().args;
  expected.push_back("end");
  EXPECT_EQ(readLines(child.takeStdout()), expected);
  EXPECT_TRUE(child.wait().success());
}

INSTANTIATE_TEST_SUITE_P(
    Awkward, ChildArguments,
    testing::Values(
        ArgumentCase{"Plain", {"-i", "http://127.0.0.1:8080/live.flv?a=1&b=2", "-c", "copy"}},
        ArgumentCase{"Empty", {"", "between", ""}},
        ArgumentCase{"Spaces", {"two words", " leading", "trailing ", "  "}},
        ArgumentCase{"Tab", {"a\tb", "\t"}},
        ArgumentCase{"Quotes", {"\"", "say \"hi\"", "\"\"", "it's"}},
        ArgumentCase{"BackslashesInside", {"C:\\Program Files\\x", "a\\\\b", "\\\\server\\share"}},
        ArgumentCase{"TrailingBackslashes", {"C:\\folder\\", "two words\\", "two words\\\\", "\\"}},
        ArgumentCase{"BackslashesBeforeQuotes", {"a\\\"b", "a\\\\\"b", "\\\"", "end\\\\\""}},
        ArgumentCase{"ShellCharacters", {"%PATH%", "$HOME", "a & b | c > d < e ^ f", "*", "!x!"}},
        ArgumentCase{"Chinese", {"直播", "主播 名字", "D:\\录像\\抖音\\", "\"引号\""}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST(ChildProgram, StartsFromAFolderWithSpacesAndChinese) {
  // A program installed under such a name: its own path is quoted on the command line.
  test::TempDir dir;
  const std::filesystem::path program = utf8Path(test::testChildFile());
  const std::filesystem::path folder = dir.path() / utf8Path("录像 工具");
  std::filesystem::create_directories(folder);
  std::filesystem::path copy = folder / utf8Path("test child");
  copy.replace_extension(program.extension());
  std::filesystem::copy_file(program, copy);
  SpawnOptions options;
  options.argv = {utf8String(copy), "echo-args", "ran"};
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  EXPECT_EQ(readLines(child.takeStdout()), std::vector<std::string>{"ran"});
  EXPECT_TRUE(child.wait().success());
}

}  // namespace
}  // namespace ombrix::platform
