/*
 * Tests what happens from program launch to running detection: App::startup with its files and
 * logs, loading the visit statistics, the choice whether detection starts by itself, and
 * runProcessEntry around it all. Tests write config.ini and the data files into a temporary
 * working directory first, then start an App and check its state, the files and the log. Logs go
 * to the program's own folder, which outlives a test, so log checks look at the part after the
 * last start marker. Configuration is shared by the process, and the launch tests put the defaults
 * back when they end.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "browser/browser_test_support.h"
#include "core/app/app.h"
#include "core/app/process_entry.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/service/stats.h"
#include "core/storage/storage_json.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "core/utils/time_format.h"
#include "platform/utf8_path.h"
#include "platform/support/scoped_environment.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// Log file names carry the local date, so the expected names must be made from local time and not
// from UTC.
std::string today(const char* format) {
  return utils::formatLocalTime(std::chrono::system_clock::now(), format);
}

// The lines of `text` after the last line holding `marker`.
std::string tailFrom(const std::string& text, const std::string& marker) {
  // The result begins with the marker itself. The last occurrence counts because the day's log may
  // already hold earlier runs. Without a marker the result is empty, and the searches made in it
  // then fail.
  auto at = text.rfind(marker);
  return at == std::string::npos ? std::string() : text.substr(at);
}

// The three input files differ from the defaults on purpose: a cookie, one streamer and 7 visits
// can only come from the working directory.
TEST(AppStartup, ReadsConfigAndDataFromTheWorkingDirectoryAndLogsUnderTheExeDirectory) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie=from-work-dir\n");
  test::writeText(dir.path() / "data/streamers.json",
                  R"({"streamers":[{"id":"20250101000000","name":"甲","url":"https://live.douyin.com/1"}]})");
  test::writeText(dir.path() / "data/stats.json", R"({"total_visits": 7, "unique_visitors": {"a": 1}})");
  test::ScopedWorkingDir cwd(dir.path());
  log::setEchoToStdout(false);

  App app(GetStorage());
  app.startup(nullptr);

  auto list = app.GetStreamers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "甲");
  EXPECT_EQ(config::current()->sys.DouyinCookie, "from-work-dir");
  EXPECT_EQ(GetStatsService().TotalVisits(), 7);

  // The application log lives under the exe directory, not the working directory.
  std::string logPath = utils::joinPath(utils::joinPath(utils::GetCurrentPath(), "logs"),
                                        "app_" + today("%Y%m%d") + ".log");
  std::string tail = tailFrom(test::readText(logPath), "========== 应用启动 ");
  ASSERT_FALSE(tail.empty()) << logPath;
  EXPECT_NE(tail.find("日志文件: " + logPath), std::string::npos);
  EXPECT_NE(tail.find("统计服务已初始化，当前访问量: 7"), std::string::npos);
  // The line must start with date and time to the second, then source file and line number. The
  // leading \n makes sure the entry starts a line of its own.
  EXPECT_TRUE(RE2::PartialMatch(
      tail, R"(\n\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} app_startup\.cpp:\d+: ========== app\.startup 函数执行完毕 ==========\n)"))
      << tail;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
}

// The text is valid JSON, but detectionInterval is a quoted number. Startup must still run to its
// end and leave a usable app with no streamers.
TEST(AppStartup, BrokenDataFileGivesAnEmptyList) {
  test::TempDir dir;
  test::writeText(dir.path() / "data/streamers.json", R"({"settings":{"detectionInterval":"15"}})");
  test::ScopedWorkingDir cwd(dir.path());
  log::setEchoToStdout(false);
  App app(GetStorage());
  app.startup(nullptr);
  EXPECT_TRUE(app.GetStreamers().empty());
}

// The log folder is pruned once config.ini is read, as its [log] section says.
TEST(AppStartup, PrunesTheLogFolderAsConfigIniSays) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "[log]\nkeep_days = 3\n");
  test::ScopedWorkingDir cwd(dir.path());
  log::setEchoToStdout(false);
  // This is the program's log folder and not the temporary one, so it may not exist yet and is not
  // removed with the test's folder.
  const std::filesystem::path logs = platform::utf8Path(utils::logsDirectory());
  std::filesystem::create_directories(logs);
  // Five days old: past the 3 days of the file, within the default 14.
  const auto old = logs / "app_19990105.log";
  test::writeText(old, "old\n");
  // Set after the text is written, since writing would move the time to now and the file would be
  // too young to prune.
  std::filesystem::last_write_time(
      old, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - std::chrono::hours(5 * 24)));

  App app(GetStorage());
  app.startup(nullptr);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(logs / ("app_" + today("%Y%m%d") + ".log")));
}

TEST(Stats, MissingFileCountsZeroAndCreatesNothing) {
  test::TempDir dir;
  StatsData stats;
  // No error is returned: a missing statistics file is the normal first run. LastUpdated is filled
  // in even then.
  EXPECT_FALSE(stats.load(dir.str()));
  EXPECT_EQ(stats.TotalVisits(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/stats.json"));
  EXPECT_FALSE(stats.LastUpdated().empty());
}

TEST(Stats, InvalidFileKeepsWhatWasDecoded) {
  test::TempDir dir;
  // total_visits has the right type and unique_visitors does not. The load reports an error, yet
  // the 5 visits already read are kept.
  test::writeText(dir.path() / "data/stats.json", R"({"total_visits": 5, "unique_visitors": "x"})");
  StatsData stats;
  auto error = stats.load(dir.str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message().rfind("解析统计数据失败: ", 0), 0u) << error->message();
  EXPECT_EQ(stats.TotalVisits(), 5);
}

// Detection at launch: the startDetection setting, what the data folder remembers of the
// last run (data/detection.json) and --start.
class LaunchDetection : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the temporary folder is already there for the
  // browser file. The browser path must be set before a test launches an app, because detection
  // does not start without a browser.
  LaunchDetection() {
    log::setEchoToStdout(false);
    // A browser "installed": only its file is looked for here.
    test::writeText(dir_.path() / "chrome", "#!/bin/sh\n");
    config::Config c = config::defaults();
    c.network.chromePath = dir_.file("chrome");
    config::setCurrent(c);
  }
  ~LaunchDetection() override { config::setCurrent(config::defaults()); }

  // An ASSERT in a helper ends only the helper: if saving fails, the test is marked as failed but
  // goes on.
  void settings(DetectionAtStart choice) {
    AppSettings s = defaultSettings();
    s.StartDetection = choice;
    ASSERT_FALSE(storage_.SaveSettings(s));
  }
  [[nodiscard]] std::filesystem::path stateFile() const { return dir_.path() / "data" / "detection.json"; }
  [[nodiscard]] std::string state() const { return test::readText(stateFile()); }
  // A new run of the program in the same folder (the last one ended, however it ended).
  App& launch() {
    // The old app must be gone before the new one is built; make_unique alone would let both exist
    // for a moment on the same storage. References from earlier launch() calls are invalid from
    // here on.
    app_.reset();
    app_ = std::make_unique<App>(storage_);
    return *app_;
  }

  // app_ comes last so that it is destroyed first, while the storage, the log capture and the
  // working directory are still in place.
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_{dir_.path()};
  Storage storage_{dir_.file("data/streamers.json")};
  test::LogCapture log_;
  std::unique_ptr<App> app_;
};

// The state file is compared as text, so the indentation and the missing final newline are part of
// what these two constants check.
constexpr const char* kRunning = "{\n  \"running\": true\n}";
constexpr const char* kStopped = "{\n  \"running\": false\n}";

// One row is the state left by the last run, the setting and --start, followed by the expected
// outcome. The log line may be just the beginning of the real one, as in the row for the
// unreadable state.
struct LaunchCase {
  const char* name;
  const char* stateFile;  // what data/detection.json holds; nullptr: no such file
  DetectionAtStart setting;
  bool commandLine;  // --start
  bool started;
  bool resumed;      // GetDetectorStatus says the run was resumed
  const char* line;  // the one log line that says so; empty: none
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchDetectionCase : public LaunchDetection, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchDetectionCase, StartsAsTheSettingAndTheLastRunSay) {
  const LaunchCase& c = GetParam();
  settings(c.setting);
  // The file has to be in place before the app is asked to start, as it stands for what the
  // previous run left behind.
  if (c.stateFile != nullptr) test::writeText(stateFile(), c.stateFile);
  App& app = launch();
  EXPECT_EQ(app.startDetectionAtLaunch(c.commandLine), c.started);
  EXPECT_EQ(app.detector->isRunning(), c.started);
  auto status = app.GetDetectorStatus();
  // The key may be missing from the status, which counts as not resumed.
  EXPECT_EQ(status.value("resumed", false), c.resumed) << status.dump();
  if (*c.line != '\0') {
    EXPECT_EQ(log_.count(c.line), 1) << c.line;
  }
  // This text is common to the messages of all successful starts, so it also covers the rows that
  // name no line of their own: exactly one message for a start, none otherwise.
  EXPECT_EQ(log_.count("启动时已自动开始录制"), c.started ? 1 : 0);
  // A start is remembered; otherwise the file is left as it was.
  if (c.started) {
    // CommandLineOverNever shows the change: the file says stopped before the launch and running
    // after it.
    EXPECT_EQ(state(), kRunning);
  } else if (c.stateFile != nullptr) {
    EXPECT_EQ(state(), c.stateFile);
  } else {
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
  }
}

// --start wins over every setting and is not reported as a resume, even where the last state alone
// would have resumed. "Always" ignores the last state, "never" only mentions it, and "resume"
// starts solely when the file says running. A running value of 1 instead of true counts as
// unreadable and does not start anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchDetectionCase,
    ::testing::Values(
        LaunchCase{"FirstRun", nullptr, DetectionAtStart::kResume, false, false, false, ""},
        LaunchCase{"ResumedAfterAnExitWhileDetecting", kRunning, DetectionAtStart::kResume, false, true,
                   true, "▶️ 启动时已自动开始录制（恢复上次状态：上次退出时仍在检测）"},
        LaunchCase{"NotAfterTheUsersStop", kStopped, DetectionAtStart::kResume, false, false, false, ""},
        LaunchCase{"AlwaysAfterTheUsersStopToo", kStopped, DetectionAtStart::kAlways, false, true, false,
                   "▶️ 启动时已自动开始录制（设置了启动时总是开始检测）"},
        LaunchCase{"AlwaysOnTheFirstRun", nullptr, DetectionAtStart::kAlways, false, true, false, ""},
        LaunchCase{"NeverSaysWhatWasRunning", kRunning, DetectionAtStart::kNever, false, false, false,
                   "💡 上次退出时仍在检测，按设置启动时不开始检测：需要时请手动开始录制"},
        LaunchCase{"CommandLineOverNever", kStopped, DetectionAtStart::kNever, true, true, false,
                   "▶️ 启动时已自动开始录制（命令行参数 --start）"},
        LaunchCase{"CommandLineWhileResuming", kRunning, DetectionAtStart::kResume, true, true, false,
                   "▶️ 启动时已自动开始录制（命令行参数 --start）"},
        LaunchCase{"UnreadableStateIsNoResume", "{\"running\": 1}", DetectionAtStart::kResume, false, false, false,
                   "⚠️ 无法读取上次的检测状态（内容无法识别: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The state across runs: the page's Start is remembered, an exit while detecting (a
// crash, a kill, a shutdown: nothing is written then) resumes at the next launch, and
// only the user's Stop keeps the launch after it from resuming.
TEST_F(LaunchDetection, OnlyTheUsersStopKeepsTheNextLaunchFromResuming) {
  settings(DetectionAtStart::kResume);
  ASSERT_FALSE(launch().StartDetection());
  EXPECT_EQ(state(), kRunning);
  // The key is absent here, not false: this start came from the page and not from the last run's
  // state.
  EXPECT_FALSE(app_->GetDetectorStatus().contains("resumed"));

  // Destroys the first app while it is still detecting, which plays the part of a crash or
  // shutdown. If the app wrote "stopped" as it went away, this launch would not resume.
  App& second = launch();
  ASSERT_TRUE(second.startDetectionAtLaunch(false));
  EXPECT_EQ(second.GetDetectorStatus()["resumed"], true);
  // Started again by the page: no longer the resumed run.
  ASSERT_FALSE(second.StopDetection());
  EXPECT_EQ(state(), kStopped);
  // The restart writes the running state again, which is what the third launch resumes from.
  ASSERT_FALSE(second.StartDetection());
  EXPECT_FALSE(second.GetDetectorStatus().contains("resumed"));

  App& third = launch();
  ASSERT_TRUE(third.startDetectionAtLaunch(false));
  // This stop is the last thing written before the fourth launch, so that one must stay idle and
  // leave the file at "stopped".
  ASSERT_FALSE(third.StopDetection());

  App& fourth = launch();
  EXPECT_FALSE(fourth.startDetectionAtLaunch(false));
  EXPECT_FALSE(fourth.detector->isRunning());
  EXPECT_EQ(state(), kStopped);
}

// Without a browser nothing starts, and the next launch, with one, still resumes.
TEST_F(LaunchDetection, NoBrowserKeepsTheRunningStateForTheNextLaunch) {
  settings(DetectionAtStart::kResume);
  test::writeText(stateFile(), kRunning);
  {
    // Points the configuration at a file that is never made. The test sets the real path again
    // further down, since the change outlasts this block.
    config::Config c = config::defaults();
    c.network.chromePath = dir_.file("no-chrome-here");
    config::setCurrent(c);
    test::ScopedEnvironment none("OMBRIX_CHROME_CANDIDATES", "");
    EXPECT_FALSE(launch().startDetectionAtLaunch(false));
  }
  EXPECT_EQ(log_.count("❌ 启动时未能开始录制（恢复上次状态：上次退出时仍在检测）：未检测到Chrome浏览器"), 1);
  // The failed start must not write the state; a "stopped" here would lose the resume for good.
  EXPECT_EQ(state(), kRunning);
  config::Config c = config::defaults();
  c.network.chromePath = dir_.file("chrome");
  config::setCurrent(c);
  EXPECT_TRUE(launch().startDetectionAtLaunch(false));
}

// Both logs lie in the program's folder and not in the temporary one. The trace has one fixed
// name, while the process log's name carries the date with dashes, unlike the application log's.
class ProcessEntry : public ::testing::Test {
 protected:
  void SetUp() override { log::setEchoToStdout(false); }
  std::string trace() const { return test::readText(utils::GetCurrentPath() + "/logs/debug-trace.txt"); }
  std::string processLog() const {
    return test::readText(utils::GetCurrentPath() + "/logs/ombrix-recorder-" + today("%Y-%m-%d") + ".log");
  }
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_{dir_.path()};
};

TEST_F(ProcessEntry, ShellErrorIsTracedAndTheExitStatusIsZero) {
  // The exit status is 0 whether or not the shell function succeeds, so this flag is what proves
  // it was called.
  bool ran = false;
  // The capture has to begin before the run and end before the checks, so that the error text
  // lands in `err` and failure messages are shown as usual.
  testing::internal::CaptureStderr();
  int status = runProcessEntry([&](App& app) -> Status {
    ran = true;
    app.startup(nullptr);
    return Error("窗口失败-marker-1");
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_EQ(status, 0);
  EXPECT_NE(err.find("Error: 窗口失败-marker-1\n"), std::string::npos);
  // Limits the search to this run. Each step is looked for by itself, so their order is not
  // checked.
  std::string t = tailFrom(trace(), "========== 程序启动 ==========");
  for (const char* want : {"exe路径: ", "准备创建日志文件: ", "日志文件创建成功", "准备设置log输出...",
                           "启动日志写入完成", "准备创建App实例...", "App实例创建完成",
                           "❌ 窗口失败-marker-1"}) {
    EXPECT_NE(t.find(want), std::string::npos) << want;
  }
  std::string header = tailFrom(processLog(), "Ombrix启动 - 版本 1.0.4");
  // Times in this log go down to the microsecond, hence the six digits after the dot; the
  // application log above stops at the second.
  EXPECT_TRUE(RE2::PartialMatch(
      header, R"(\d{2}:\d{2}:\d{2}\.\d{6} process_entry\.cpp:\d+: 日志文件: .*ombrix-recorder-\d{4}-\d{2}-\d{2}\.log\n)"))
      << header;
}

TEST_F(ProcessEntry, EscapedExceptionIsCaughtAndTheExitStatusIsZero) {
  // The exception has to end inside runProcessEntry: if it came through, the status would never be
  // returned and the test would fail. Its message must reach the trace.
  int status = runProcessEntry([](App&) -> Status { throw std::runtime_error("崩溃-marker-2"); });
  EXPECT_EQ(status, 0);
  EXPECT_NE(trace().find("❌❌❌ 程序崩溃panic: 崩溃-marker-2"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
