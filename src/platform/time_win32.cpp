#include <windows.h>
#include <time.h>

#include "platform/time.h"
#include "platform/wide_text_win32.h"

namespace ombrix::platform {

std::tm localTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm out{};
  ::localtime_s(&out, &t);
  return out;
}

long utcOffsetSeconds(std::chrono::system_clock::time_point when) {
  // Windows' tm has no offset field: the local fields read as if they were UTC, minus
  // the moment itself, give the offset in force then (summer time included).
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local = localTime(when);
  std::time_t asUtc = ::_mkgmtime(&local);
  if (asUtc == static_cast<std::time_t>(-1)) return 0;
  return static_cast<long>(asUtc - t);
}

}  // namespace ombrix::platform

namespace ombrix::platform {

std::string localZoneName() {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (::GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return {};
  // "China Standard Time": Windows' key, not an IANA name; the page then goes by the offset.
  return narrow(info.TimeZoneKeyName);
}

}  // namespace ombrix::platform
