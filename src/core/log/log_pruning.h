#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::log {

// How much of the log folder is kept.
struct LogRetention {
  std::chrono::hours maxAge{24 * 14};  // zero: no age limit
  std::uintmax_t maxTotalBytes = std::uintmax_t{500} << 20;  // zero: no size limit

  // From the [log] settings, days and MiB (0: no limit); absurdly large values are
  // clamped rather than overflowing.
  [[nodiscard]] static LogRetention of(std::int64_t keepDays, std::int64_t maxTotalMb);
};

// Whether `name` is one of the program's dated log files: app_YYYYMMDD.log or
// ombrix-recorder-YYYY-MM-DD.log. The trace file and anything else are never pruned.
[[nodiscard]] bool isLogFileName(std::string_view name);

struct PruneOutcome {
  struct Removed {
    std::string path;
    std::uintmax_t bytes = 0;
  };
  std::vector<Removed> removed;
  std::vector<std::string> failures;  // "<path>: <reason>"
  std::uintmax_t keptBytes = 0;       // the log files that remain, the one in use included
};

// Deletes log files of `dir`, the least recently written first: every one last written
// more than maxAge before `now`, then further ones while all of them together exceed
// maxTotalBytes. The file named `inUse` (being written) is never deleted, though it
// counts toward the total.
[[nodiscard]] PruneOutcome pruneLogFolder(const std::string& dir, std::string_view inUse,
                                          const LogRetention& retention,
                                          std::chrono::system_clock::time_point now);

}  // namespace ombrix::log
