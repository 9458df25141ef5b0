#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {

// The share of the machine's CPU the browser may use for the detector's renders. A render
// of a real user page costs the browser several CPU-seconds; the budget learns that cost
// (a moving average of the browser tree's CPU time per render) and starts renders no
// faster than `cores` CPU-seconds a second pay for. Renders take their turns in the order
// they ask. HTTP reads never come here. Any thread; the lock is never held while waiting.
class BrowserCpuBudget {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    double cores = 1.0;       // 0: no budget
    double firstGuess = 3.0;  // CPU-seconds per render until one has been measured
    double weight = 0.25;     // of each new measurement in the average
  };

  explicit BrowserCpuBudget(Options options);

  // Takes the next turn and says when it is (now or later). The turn after it comes one
  // render's cost, spread over the cores, later.
  [[nodiscard]] Clock::time_point reserve(Clock::time_point now);
  // reserve() and the wait for that moment; false when `cancel` ended the wait first.
  [[nodiscard]] bool waitTurn(const utils::CancelToken& cancel);

  // A render (or several, averaged) measured: `cpuSeconds` of the browser tree each.
  void noteRenderCost(double cpuSeconds);

  void setCores(double cores);
  [[nodiscard]] double cores() const;
  // The average cost now; the first guess until a render was measured.
  [[nodiscard]] double renderCost() const;
  [[nodiscard]] bool measured() const;

 private:
  mutable std::mutex mutex_;
  Options options_;
  std::optional<double> average_;
  std::optional<Clock::time_point> next_;  // the earliest the next turn may be
};

}  // namespace ombrix::scheduler
