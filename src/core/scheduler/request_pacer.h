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

 private:
  std::mutex mutex_;
  Clock::duration spacing_{};
  Clock::time_point next_{};  // the earliest start of the next request
};

}  // namespace ombrix::scheduler
