#include "core/notify/once_per_period.h"

namespace ombrix::notify {

bool OncePerPeriod::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = last_.find(key);
  // A refused call leaves the stored time alone, so steady repeats cannot postpone the next
  // permission.
  if (it != last_.end() && now - it->second < period_) return false;
  last_[key] = now;
  return true;
}

}  // namespace ombrix::notify
