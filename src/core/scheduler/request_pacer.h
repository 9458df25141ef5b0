#pragma once

#include <chrono>
#include <mutex>

#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {

// Spaces page requests to Douyin's hosts evenly: at most `perSecond` start in any second,
// whoever asks, so that a long list of streamers does not look like a flood. Any thread.
class RequestPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RequestPacer(double perSecond);

  // Waits for this request's turn; false (and no turn taken) when `cancel` ends first.
  [[nodiscard]] bool acquire(const utils::CancelToken& cancel);

  // A rate of 0 or less means no pacing.
  void setRate(double perSecond);
  [[nodiscard]] double rate() const;

  // Counts `requests` that were made without asking (a rendered page's own requests):
  // the turns after them come that much later. Never waits.
  void charge(int requests);

 private:
  mutable std::mutex mutex_;
  double perSecond_ = 0;
  Clock::duration spacing_{};
  Clock::time_point next_{};  // the earliest start of the next request
};

}  // namespace ombrix::scheduler
