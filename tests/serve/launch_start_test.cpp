// Detection started at launch: by `serve --start`, or by the autoStart setting kept in
// the data file, with one log line that says why; otherwise not at all.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  bool autoStart;  // the setting in the data file
  const char* line;  // the log line that says why; empty: detection not started
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchStart : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchStart, StartsWhenAskedAndSaysWhy) {
  const LaunchCase& c = GetParam();
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
  test::writeText(dir.path() / "data" / "streamers.json",
                  std::string(R"({"streamers": [], "settings": {"detectionInterval": 15, "autoStart": )") +
                      (c.autoStart ? "true" : "false") + "}}");
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  test::ServeProcess server(dir.path(), args);
  // The decision is taken before the address is announced.
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const std::string log = server.stderrText();
  if (*c.line == '\0') {
    EXPECT_EQ(log.find("启动时已自动开始录制"), std::string::npos) << log;
    EXPECT_EQ(log.find("检测器启动成功"), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("检测器启动成功"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchStart,
    ::testing::Values(LaunchCase{"Neither", {}, false, ""},
                      LaunchCase{"CommandLine", {"--start"}, false, "▶️ 启动时已自动开始录制（命令行参数 --start）"},
                      LaunchCase{"Setting", {}, true, "▶️ 启动时已自动开始录制（设置了启动后自动开始录制）"},
                      LaunchCase{"Both", {"--start"}, true, "▶️ 启动时已自动开始录制（命令行参数 --start）"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
