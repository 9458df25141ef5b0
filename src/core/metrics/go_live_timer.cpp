/*
 * Keeps one entry per live streamer, holding the time first seen live and whether it was timed,
 * and reports the elapsed seconds to the histogram once.
 */
#include "core/metrics/go_live_timer.h"

namespace ombrix::metrics {

void GoLiveTimer::sawLive(const std::string& streamerId, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry alone, so repeated checks neither move seenLive nor reset
  // timed.
  broadcasts_.try_emplace(streamerId, Broadcast{now});
}

void GoLiveTimer::sawOffline(const std::string& streamerId) {
  std::lock_guard lock(mutex_);
  broadcasts_.erase(streamerId);
}

void GoLiveTimer::firstBytes(const std::string& streamerId, Clock::time_point now) {
  double seconds = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = broadcasts_.find(streamerId);
    if (it == broadcasts_.end() || it->second.timed) return;
    it->second.timed = true;
    seconds = std::chrono::duration<double>(now - it->second.seenLive).count();
  }
  seconds_.observe(seconds);
}

}  // namespace ombrix::metrics
