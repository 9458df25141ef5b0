// Detection started at launch: by `serve --start`, by the startDetection setting kept in
// the data file, or because it was running when the program last ended and the user had
// not stopped it; with one log line that says why; otherwise not at all.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

constexpr const char* kStartedLine = "启动时已自动开始录制";

json call(test::ServeProcess& server, const std::string& method) {
  auto r = server.client().Post("/api/" + method, {{"X-Ombrix-Token", server.token()}}, "[]", "application/json");
  return r ? json::parse(r->body, nullptr, false) : json();
}

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  const char* settings;  // the data file's settings member
  const char* line;  // the log line that says why; empty: detection not started
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchStart : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchStart, StartsWhenAskedAndSaysWhy) {
  const LaunchCase& c = GetParam();
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
  test::writeText(dir.path() / "data" / "streamers.json",
                  std::string(R"({"streamers": [], "settings": )") + c.settings + "}");
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  test::ServeProcess server(dir.path(), args);
  // The decision is taken before the address is announced.
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const std::string log = server.stderrText();
  if (*c.line == '\0') {
    EXPECT_EQ(log.find(kStartedLine), std::string::npos) << log;
    EXPECT_EQ(log.find("检测器启动成功"), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("检测器启动成功"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchStart,
    ::testing::Values(
        LaunchCase{"FirstRun", {}, R"({"startDetection": "resume"})", ""},
        LaunchCase{"CommandLine", {"--start"}, R"({"startDetection": "never"})",
                   "▶️ 启动时已自动开始录制（命令行参数 --start）"},
        LaunchCase{"Setting", {}, R"({"startDetection": "always"})", "▶️ 启动时已自动开始录制（设置了启动时总是开始检测）"},
        LaunchCase{"OlderSwitch", {}, R"({"autoStart": true})", "▶️ 启动时已自动开始录制（设置了启动时总是开始检测）"},
        LaunchCase{"Both", {"--start"}, R"({"startDetection": "always"})",
                   "▶️ 启动时已自动开始录制（命令行参数 --start）"}),
    [](const auto& info) { return std::string(info.param.name); });

// One program after another in the same folder, with the default setting: a kill or a
// stop signal while detecting brings detection back at the next start, saying so; the
// user's Stop does not.
TEST(LaunchResume, DetectionComesBackAfterAKillOrAnExitButNotAfterTheUsersStop) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
  const std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  int run = 0;
  // The next program; its log in a file of its own.
  auto next = [&] {
    return std::make_unique<test::ServeProcess>(dir.path(), args, "serve-stderr-" + std::to_string(++run) + ".txt");
  };
  auto status = [](test::ServeProcess& server) { return call(server, "GetDetectorStatus")["result"]; };
  const std::string resumedLine = "▶️ 启动时已自动开始录制（恢复上次状态：上次退出时仍在检测）";

  // The first run: nothing to resume. The user starts detection; the program is killed.
  auto server = next();
  ASSERT_TRUE(server->waitUntilListening()) << server->stderrText();
  EXPECT_EQ(status(*server)["running"], false);
  ASSERT_EQ(call(*server, "StartDetection")["ok"], true);
  EXPECT_FALSE(status(*server).contains("resumed"));
  server->stopWith(SIGKILL);

  // Killed while detecting: resumed, and the page is told so. Then a stop signal (a
  // service manager's stop, a shutdown) while detecting.
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    server = next();
    ASSERT_TRUE(server->waitUntilListening()) << server->stderrText();
    const std::string log = server->stderrText();
    EXPECT_NE(log.find(resumedLine), std::string::npos) << log;
    EXPECT_NE(log.find("检测器启动成功"), std::string::npos) << log;
    const json now = status(*server);
    EXPECT_EQ(now["running"], true) << now.dump();
    EXPECT_EQ(now["resumed"], true) << now.dump();
    server->stopWith(signal);
  }

  // Resumed once more; the user's Stop, then a stop signal: not resumed.
  server = next();
  ASSERT_TRUE(server->waitUntilListening()) << server->stderrText();
  ASSERT_EQ(status(*server)["running"], true);
  ASSERT_EQ(call(*server, "StopDetection")["ok"], true);
  EXPECT_EQ(status(*server)["running"], false);
  server->stopWith(SIGTERM);

  server = next();
  ASSERT_TRUE(server->waitUntilListening()) << server->stderrText();
  const std::string log = server->stderrText();
  EXPECT_EQ(log.find(kStartedLine), std::string::npos) << log;
  EXPECT_EQ(log.find("检测器启动成功"), std::string::npos) << log;
  EXPECT_EQ(status(*server)["running"], false);
}

}  // namespace
}  // namespace ombrix
