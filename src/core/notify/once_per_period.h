#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace ombrix::notify {

// Lets a thing happen once per key and period: a failure that repeats at every event is
// logged once an hour per streamer instead of every time. Thread-safe.
class OncePerPeriod {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OncePerPeriod(Clock::duration period) : period_(period) {}

  // True the first time for `key`, then again once `period` has passed since the last
  // time it said true.
  [[nodiscard]] bool allow(const std::string& key, Clock::time_point now);

 private:
  const Clock::duration period_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> last_;  // guarded by mutex_
};

}  // namespace ombrix::notify
