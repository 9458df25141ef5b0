#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include "core/error.h"

namespace ombrix {

// The local statistics record, read once from data/stats.json at start-up.
class StatsData {
 public:
  [[nodiscard]] std::int64_t TotalVisits() const;
  [[nodiscard]] std::map<std::string, std::int64_t> UniqueVisitors() const;
  [[nodiscard]] std::string LastUpdated() const;  // RFC 3339 text as read or set

  // Loads "data/stats.json" under `workDir`; on failure the members keep what could be
  // decoded. Holds the record's lock exclusively while it loads.
  Status load(const std::string& workDir);

 private:
  mutable std::shared_mutex mutex_;
  std::int64_t totalVisits_ = 0;
  std::map<std::string, std::int64_t> uniqueVisitors_;
  std::string lastUpdated_;
};

// The one process-wide record; loaded exactly once, by the first caller, relative to the
// working directory; the load's result is discarded.
StatsData& GetStatsService();

}  // namespace ombrix
