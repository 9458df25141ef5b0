#include "core/scheduler/request_pacer.h"

#include <algorithm>

namespace ombrix::scheduler {

namespace {

RequestPacer::Clock::duration spacingFor(double perSecond) {
  if (perSecond <= 0) return {};
  return std::chrono::duration_cast<RequestPacer::Clock::duration>(
      std::chrono::duration<double>(1.0 / perSecond));
}

}  // namespace

RequestPacer::RequestPacer(double perSecond) : perSecond_(perSecond), spacing_(spacingFor(perSecond)) {}

void RequestPacer::setRate(double perSecond) {
  std::lock_guard lock(mutex_);
  perSecond_ = perSecond;
  spacing_ = spacingFor(perSecond);
}

double RequestPacer::rate() const {
  std::lock_guard lock(mutex_);
  return perSecond_ > 0 ? perSecond_ : 0;
}

void RequestPacer::charge(int requests) {
  if (requests <= 0) return;
  std::lock_guard lock(mutex_);
  Clock::time_point now = Clock::now();
  // Requests made in the past cannot be taken back from a turn that is already free:
  // the debt starts now.
  next_ = std::max(next_, now) + spacing_ * requests;
}

bool RequestPacer::acquire(const utils::CancelToken& cancel) {
  Clock::time_point start;
  {
    // Book the slot first, then sleep outside the lock: waiters queue up in booking order.
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    start = next_ > now ? next_ : now;
    next_ = start + spacing_;
  }
  Clock::duration wait = start - Clock::now();
  if (wait <= Clock::duration::zero()) return !cancel.isCancelled();
  if (cancel.waitFor(wait)) {
    // Give the unused slot back when it is still the last one booked.
    std::lock_guard lock(mutex_);
    if (next_ == start + spacing_) next_ = start;
    return false;
  }
  return true;
}

}  // namespace ombrix::scheduler
