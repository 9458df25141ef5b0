#include <chrono>
#include <mutex>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/log/daily_log.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/stats.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "core/utils/time_format.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace ombrix {

namespace {

// Opens the daily application log in `logDir`, or under the Desktop
// fallback when the logs folder cannot be created. Returns the path tried and the file.
std::pair<std::string, Result<platform::WritableFile>> openApplicationLog(const std::string& logDir) {
  auto fileName = [] { return log::applicationLogName(std::chrono::system_clock::now()); };
  std::string path = utils::joinPath(logDir, fileName());
  if (platform::createDirectories(logDir, 0755)) {
    std::string home = platform::homeDirectory().value_or("");
    std::string fallback = utils::joinPath(utils::joinPath(home, "Desktop"), "Ombrix日志");
    path = utils::joinPath(fallback, fileName());
    (void)platform::createDirectories(fallback, 0755);
  }
  return {path, platform::WritableFile::openAppend(path, 0666)};
}

}  // namespace

void App::startup(std::shared_ptr<ShellContext> shell) {
  OLOG("========== app.startup 函数开始执行 ==========");
  ctx.store(std::move(shell));

  std::string exeDir = utils::GetCurrentPath();
  OLOG("app.startup: exe路径 = {}", exeDir);
  std::string logDir = utils::logsDirectory();
  OLOG("app.startup: logDir = {}", logDir);

  auto [path, file] = openApplicationLog(logDir);
  const bool logOpened = file.ok();
  if (logOpened) {
    log::toFile(std::make_shared<log::SyncWriter>(std::move(file.value())), log::LineForm::kSeconds);
    OLOG("========== 应用启动 {} ==========",
         utils::formatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S"));
    OLOG("日志文件: {}", path);
    OLOG("exe所在目录: {}", exeDir);
  }

  OLOG("准备加载配置...");
  config::Default();
  detectorHost_->applyConfig();
  OLOG("配置加载完成");
  if (logOpened) {
    // After config.ini, which says how much of the log folder to keep.
    const config::LogSettings& kept = config::current()->log;
    logKeeper_.start(path, log::LogRetention::of(kept.keepDays, kept.maxTotalMb));
  }

  OLOG("准备加载主播列表...");
  Status loadError;
  {
    // The page may already be calling GetStreamers; fill the list under the lock.
    std::unique_lock lock(mutex);
    loadError = loadStreamers();
  }
  if (loadError) {
    // Said once here; every later save refuses with the same cause.
    OLOG("❌ 无法读取主播列表文件 {}（{}）：列表显示为空，在修复或删除该文件之前，任何更改都不会被保存",
         storage_.dataFile(), log::shown(loadError->message()));
  } else {
    OLOG("主播列表加载完成");
  }
  // In the background: a killed run's unfinished rewrites, made whole.
  detector->recoverLeftovers();
  // After the library has read its stars: a run at once, then hourly and after every
  // recording.
  retention_->start();

  OLOG("准备初始化统计服务...");
  StatsData& stats = GetStatsService();
  OLOG("统计服务已初始化，当前访问量: {}", stats.TotalVisits());
  OLOG("========== app.startup 函数执行完毕 ==========");
}

}  // namespace ombrix
