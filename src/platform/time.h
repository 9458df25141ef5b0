#pragma once

#include <chrono>
#include <ctime>

namespace ombrix::platform {

// Broken-down local time of a point in time (thread-safe, unlike std::localtime).
[[nodiscard]] std::tm localTime(std::chrono::system_clock::time_point when);

// Offset of local time from UTC at that point, in seconds east of Greenwich.
[[nodiscard]] long utcOffsetSeconds(std::chrono::system_clock::time_point when);

}  // namespace ombrix::platform
