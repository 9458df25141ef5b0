#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ombrix::scheduler {

// How often each watched streamer is actually checked, as opposed to how often the
// interval asks for: with a long list the request budget, not the interval, sets the
// pace, and the user should see which. Any thread.
class CheckCadence {
 public:
  using Clock = std::chrono::steady_clock;

  // A check of streamer `id` began at `at`.
  void noteCheck(const std::string& id, Clock::time_point at = Clock::now());
  void clear();

  // The median gap between the last two checks of the streamers checked since
  // `since`; nullopt when none of them has been checked twice.
  [[nodiscard]] std::optional<std::chrono::milliseconds> typicalGap(Clock::time_point since) const;

 private:
  struct Checks {
    Clock::time_point last;
    std::optional<Clock::duration> gap;  // before `last`
  };
  mutable std::mutex mutex_;
  std::map<std::string, Checks> checks_;
};

}  // namespace ombrix::scheduler
