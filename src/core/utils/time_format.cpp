#include "core/utils/time_format.h"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "platform/time.h"

namespace ombrix::utils {

std::string formatLocalTime(std::chrono::system_clock::time_point when, const char* format) {
  std::tm tm = platform::localTime(when);
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string formatRfc3339(std::chrono::system_clock::time_point when) {
  std::string out = formatLocalTime(when, "%Y-%m-%dT%H:%M:%S");
  auto sinceEpoch = when.time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch -
               std::chrono::floor<std::chrono::seconds>(sinceEpoch)).count();
  if (nanos != 0) {
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  long offset = platform::utcOffsetSeconds(when);
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

}  // namespace ombrix::utils
