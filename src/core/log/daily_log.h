#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/log/log_pruning.h"

namespace ombrix::log {

// The application log's file name for the local day of `when`: app_YYYYMMDD.log.
[[nodiscard]] std::string applicationLogName(std::chrono::system_clock::time_point when);

// The daily application log: the file the process log writes to and the log files
// beside it. Used by one thread at a time (its keeper's, or a test's).
class DailyLog {
 public:
  // `path`: the application log the process log writes to now, in the second-precision
  // line form.
  DailyLog(std::string path, LogRetention retention);

  [[nodiscard]] const std::string& path() const { return path_; }

  // Whether `now` falls on another local day than the file being written.
  [[nodiscard]] bool dayChanged(std::chrono::system_clock::time_point now) const;

  // On a new local day: moves the process log to that day's file in the same folder
  // (the old file stays when the new one cannot be opened; no retry before the next
  // day), then prunes. A long run must not keep one file growing past every limit.
  void turnDay(std::chrono::system_clock::time_point now);

  // Deletes the folder's old log files (never the one being written) and logs each.
  void prune(std::chrono::system_clock::time_point now);

 private:
  std::string folder_;
  std::string path_;
  std::string day_;  // YYYYMMDD of the file being written
  LogRetention retention_;
};

// Keeps a DailyLog: prunes when started, then turns to the next day's file at each local
// midnight, on a thread of its own that the destructor stops and joins.
class LogKeeper {
 public:
  LogKeeper() = default;
  ~LogKeeper();
  LogKeeper(const LogKeeper&) = delete;
  LogKeeper& operator=(const LogKeeper&) = delete;

  // Once, with the application log the process log writes to now.
  void start(std::string path, LogRetention retention);

 private:
  void run();

  std::optional<DailyLog> log_;  // the thread's alone once it runs
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest exists
};

}  // namespace ombrix::log
