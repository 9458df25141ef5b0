/*
 * Spaces renders out in time by keeping one moment, the earliest the next turn may start, which
 * each reservation pushes later by the current average cost divided by the cores. Measured costs
 * feed that average, so they change the spacing of later reservations but not of turns already
 * handed out.
 */
#include "core/scheduler/browser_cpu_budget.h"

#include <algorithm>
#include <cmath>

namespace ombrix::scheduler {

BrowserCpuBudget::BrowserCpuBudget(Options options) : options_(options) {}

BrowserCpuBudget::Clock::time_point BrowserCpuBudget::reserve(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Written as a negated test so that NaN also means no budget.
  if (!(options_.cores > 0)) return now;
  // Idle time earns no credit: a turn long past becomes now, so a quiet spell is not followed by a
  // burst.
  const Clock::time_point turn = next_ ? std::max(now, *next_) : now;
  // At 3 CPU-seconds a render, 2 cores give a turn every 1.5 seconds.
  const double spacing = average_.value_or(options_.firstGuess) / options_.cores;
  next_ = turn + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(spacing));
  return turn;
}

bool BrowserCpuBudget::waitTurn(const utils::CancelToken& cancel) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point turn = reserve(now);
  std::optional<Clock::time_point> after;
  {
    std::lock_guard lock(mutex_);
    after = next_;
  }
  if (turn > now) (void)cancel.waitFor(turn - now);
  if (!cancel.isCancelled()) return true;
  // A turn given up is given back, unless someone has queued behind it meanwhile.
  std::lock_guard lock(mutex_);
  if (next_ == after) next_ = turn;
  return false;
}

void BrowserCpuBudget::noteRenderCost(double cpuSeconds) {
  // A reading that went backwards or is absurd (a clock glitch) teaches nothing.
  if (!std::isfinite(cpuSeconds) || cpuSeconds < 0) return;
  std::lock_guard lock(mutex_);
  // The first reading replaces the guess outright; later, at weight 0.25, an average of 3 and a
  // reading of 5 give 3.5.
  average_ = average_ ? *average_ + options_.weight * (cpuSeconds - *average_) : cpuSeconds;
}

void BrowserCpuBudget::setCores(double cores) {
  std::lock_guard lock(mutex_);
  options_.cores = std::isfinite(cores) ? std::max(0.0, cores) : 0.0;
}

double BrowserCpuBudget::cores() const {
  std::lock_guard lock(mutex_);
  return options_.cores;
}

double BrowserCpuBudget::renderCost() const {
  std::lock_guard lock(mutex_);
  return average_.value_or(options_.firstGuess);
}

bool BrowserCpuBudget::measured() const {
  std::lock_guard lock(mutex_);
  return average_.has_value();
}

}  // namespace ombrix::scheduler
