#include <gtest/gtest.h>

#include <re2/re2.h>

#include <chrono>
#include <filesystem>

#include "core/app/app.h"
#include "core/app/process_entry.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/service/stats.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "core/utils/time_format.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

std::string today(const char* format) {
  return utils::formatLocalTime(std::chrono::system_clock::now(), format);
}

// The lines of `text` after the last line holding `marker`.
std::string tailFrom(const std::string& text, const std::string& marker) {
  auto at = text.rfind(marker);
  return at == std::string::npos ? std::string() : text.substr(at);
}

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
  EXPECT_TRUE(RE2::PartialMatch(
      tail, R"(\n\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} app_startup\.cpp:\d+: ========== app\.startup 函数执行完毕 ==========\n)"))
      << tail;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
}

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
  const std::filesystem::path logs = platform::utf8Path(utils::logsDirectory());
  std::filesystem::create_directories(logs);
  // Five days old: past the 3 days of the file, within the default 14.
  const auto old = logs / "app_19990105.log";
  test::writeText(old, "old\n");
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
  EXPECT_FALSE(stats.load(dir.str()));
  EXPECT_EQ(stats.TotalVisits(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/stats.json"));
  EXPECT_FALSE(stats.LastUpdated().empty());
}

TEST(Stats, InvalidFileKeepsWhatWasDecoded) {
  test::TempDir dir;
  test::writeText(dir.path() / "data/stats.json", R"({"total_visits": 5, "unique_visitors": "x"})");
  StatsData stats;
  auto error = stats.load(dir.str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message().rfind("解析统计数据失败: ", 0), 0u) << error->message();
  EXPECT_EQ(stats.TotalVisits(), 5);
}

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
  bool ran = false;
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
  std::string t = tailFrom(trace(), "========== 程序启动 ==========");
  for (const char* want : {"exe路径: ", "准备创建日志文件: ", "日志文件创建成功", "准备设置log输出...",
                           "启动日志写入完成", "准备创建App实例...", "App实例创建完成",
                           "❌ 窗口失败-marker-1"}) {
    EXPECT_NE(t.find(want), std::string::npos) << want;
  }
  std::string header = tailFrom(processLog(), "Ombrix启动 - 版本 1.0.4");
  EXPECT_TRUE(RE2::PartialMatch(
      header, R"(\d{2}:\d{2}:\d{2}\.\d{6} process_entry\.cpp:\d+: 日志文件: .*ombrix-recorder-\d{4}-\d{2}-\d{2}\.log\n)"))
      << header;
}

TEST_F(ProcessEntry, EscapedExceptionIsCaughtAndTheExitStatusIsZero) {
  int status = runProcessEntry([](App&) -> Status { throw std::runtime_error("崩溃-marker-2"); });
  EXPECT_EQ(status, 0);
  EXPECT_NE(trace().find("❌❌❌ 程序崩溃panic: 崩溃-marker-2"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
