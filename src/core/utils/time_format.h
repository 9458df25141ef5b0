#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::utils {

// strftime-style formatting of a point in time in the local zone.
[[nodiscard]] std::string formatLocalTime(std::chrono::system_clock::time_point when,
                                          const char* format);

// RFC 3339 with the local offset ("Z" for UTC) and up to nine fraction digits, trailing
// zeros dropped: 2025-03-07T21:05:09.5+08:00.
[[nodiscard]] std::string formatRfc3339(std::chrono::system_clock::time_point when);

// The reverse: a full RFC 3339 date and time with its offset ("Z" or ±hh:mm), fraction
// optional; nullopt for anything else.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text);

}  // namespace ombrix::utils
