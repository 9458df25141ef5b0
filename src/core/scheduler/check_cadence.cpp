/*
 * Keeps the last check and the gap before it for each streamer, and takes the median of those gaps
 * on request.
 */
#include "core/scheduler/check_cadence.h"

#include <algorithm>
#include <vector>

namespace ombrix::scheduler {

void CheckCadence::noteCheck(const std::string& id, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // A first check has no gap yet, so it only sets the starting point.
  auto [it, added] = checks_.try_emplace(id, Checks{at, std::nullopt});
  if (added) return;
  it->second.gap = at - it->second.last;
  it->second.last = at;
}

void CheckCadence::clear() {
  std::lock_guard lock(mutex_);
  checks_.clear();
}

std::optional<std::chrono::milliseconds> CheckCadence::typicalGap(Clock::time_point since) const {
  std::vector<Clock::duration> gaps;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : checks_) {
      if (c.last >= since && c.gap) gaps.push_back(*c.gap);
    }
  }
  if (gaps.empty()) return std::nullopt;
  // With an even count this is the upper middle: gaps 2, 4, 6, 8 give 6.
  auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end());
  return std::chrono::duration_cast<std::chrono::milliseconds>(*middle);
}

}  // namespace ombrix::scheduler
