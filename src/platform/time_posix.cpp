/*
 * Breaks a time point into local fields with localtime_r; their tm_gmtoff is the UTC offset, 3600
 * for UTC+1.
 */
#include <time.h>

#include "platform/time.h"

namespace ombrix::platform {

std::tm localTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

long utcOffsetSeconds(std::chrono::system_clock::time_point when) {
  return localTime(when).tm_gmtoff;
}

}  // namespace ombrix::platform
