#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace ombrix::platform {

// Broken-down local time of a point in time (thread-safe, unlike std::localtime).
[[nodiscard]] std::tm localTime(std::chrono::system_clock::time_point when);

// Offset of local time from UTC at that point, in seconds east of Greenwich.
[[nodiscard]] long utcOffsetSeconds(std::chrono::system_clock::time_point when);

// The name of the machine's time zone: an IANA name such as "Asia/Shanghai" where the
// system gives one, else what it calls the zone ("UTC", "China Standard Time"); empty
// when it says nothing.
[[nodiscard]] std::string localZoneName();

}  // namespace ombrix::platform
