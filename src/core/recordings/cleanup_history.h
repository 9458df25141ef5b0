#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/recordings/recordings_file.h"

namespace ombrix::recordings {

// One run of retention that deleted something.
struct Cleanup {
  std::chrono::system_clock::time_point time;
  std::size_t count = 0;
  std::uintmax_t bytes = 0;
  std::vector<std::string> files;  // "<save folder>/<file>", at most kFilesPerCleanup
};

// The recent cleanups, newest last, kept as the member "cleanups" of the recordings file
// for the recordings tab:
//   {"cleanups": [{"time": RFC 3339, "count", "bytes", "files": [...]}, ...]}
// Any thread.
class CleanupHistory {
 public:
  static constexpr std::size_t kKept = 20;
  static constexpr std::size_t kFilesPerCleanup = 10;

  explicit CleanupHistory(std::shared_ptr<RecordingsFile> file);

  void load();
  // Adds `cleanup` (its files cut to kFilesPerCleanup), drops the oldest beyond kKept
  // and writes the member.
  void add(Cleanup cleanup);
  [[nodiscard]] std::vector<Cleanup> recent() const;

 private:
  const std::shared_ptr<RecordingsFile> file_;
  std::mutex saving_;
  mutable std::mutex mutex_;  // guards cleanups_
  std::vector<Cleanup> cleanups_;
};

}  // namespace ombrix::recordings
