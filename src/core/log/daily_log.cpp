#include "core/log/daily_log.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>

#include "core/log/logger.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/time.h"
#include "platform/utf8_path.h"

namespace ombrix::log {

namespace {

using std::chrono::system_clock;

// The log sits below the general helpers (which log), so it formats and joins by itself.
std::string localText(system_clock::time_point when, const char* format) {
  std::tm tm = platform::localTime(when);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == platform::kPathSeparator) return folder + name;
  return folder + platform::kPathSeparator + name;
}

std::string dayOf(system_clock::time_point when) { return localText(when, "%Y%m%d"); }

// The day the file is named after; the day of `fallback` for a name of another shape.
std::string dayOfFile(const std::string& fileName, system_clock::time_point fallback) {
  if (isLogFileName(fileName) && fileName.starts_with("app_")) return fileName.substr(4, 8);
  return dayOf(fallback);
}

// Until the next local midnight, at most an hour: a clock set or a sleep of the machine
// in between is noticed within the hour.
std::chrono::seconds untilNextCheck(system_clock::time_point now) {
  std::tm tm = platform::localTime(now);
  long intoDay = tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
  long left = std::max(1L, 24 * 3600L - intoDay);
  return std::chrono::seconds(std::min(left, 3600L));
}

}  // namespace

std::string applicationLogName(system_clock::time_point when) { return "app_" + dayOf(when) + ".log"; }

DailyLog::DailyLog(std::string path, LogRetention retention)
    : folder_(platform::utf8String(platform::utf8Path(path).parent_path())),
      path_(std::move(path)),
      day_(dayOfFile(platform::utf8String(platform::utf8Path(path_).filename()), system_clock::now())),
      retention_(retention) {}

bool DailyLog::dayChanged(system_clock::time_point now) const { return dayOf(now) != day_; }

void DailyLog::turnDay(system_clock::time_point now) {
  if (dayChanged(now)) {
    day_ = dayOf(now);
    std::string path = joined(folder_, applicationLogName(now));
    auto file = platform::WritableFile::openAppend(path, 0666);
    if (file) {
      OLOG("📝 新的一天，日志接着写入: {}", path);
      toFile(std::make_shared<SyncWriter>(std::move(file.value())), LineForm::kSeconds);
      OLOG("========== 日志续写 {} ==========", localText(now, "%Y-%m-%d %H:%M:%S"));
      OLOG("日志文件: {}", path);
      OLOG("上一个日志文件: {}", path_);
      path_ = std::move(path);
    } else {
      OLOG("⚠️ 无法打开新一天的日志文件，继续写入 {}: {}", path_, file.error().message());
    }
  }
  prune(now);
}

void DailyLog::prune(system_clock::time_point now) {
  PruneOutcome outcome;
  try {
    std::string inUse = platform::utf8String(platform::utf8Path(path_).filename());
    outcome = pruneLogFolder(folder_, inUse, retention_, now);
  } catch (const std::exception& e) {
    // A name the file system cannot convert: nothing is deleted this time.
    OLOG("⚠️ 清理旧日志失败: {}", e.what());
    return;
  }
  for (const auto& removed : outcome.removed) {
    OLOG("📝 已删除旧日志文件: {}（{} 字节）", removed.path, removed.bytes);
  }
  for (const std::string& failure : outcome.failures) {
    OLOG("⚠️ 无法删除旧日志文件 {}", failure);
  }
  if (!outcome.removed.empty()) {
    OLOG("📝 日志目录 {} 现有日志共 {:.1f} MB", folder_, static_cast<double>(outcome.keptBytes) / (1 << 20));
  }
}

LogKeeper::~LogKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LogKeeper::start(std::string path, LogRetention retention) {
  if (log_) return;
  log_.emplace(std::move(path), retention);
  log_->prune(system_clock::now());
  thread_ = std::thread([this] { run(); });
}

void LogKeeper::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto now = system_clock::now();
    if (log_->dayChanged(now)) {
      lock.unlock();
      try {
        log_->turnDay(now);
      } catch (const std::exception& e) {
        // The log goes on in the file it has; the next day tries again.
        OLOG("⚠️ 日志换日失败: {}", e.what());
      }
      lock.lock();
      continue;
    }
    wake_.wait_for(lock, untilNextCheck(now));
  }
}

}  // namespace ombrix::log
