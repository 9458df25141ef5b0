/*
 * Turns time points into local time and UTC offsets through localtime_r, and finds a name for the
 * machine's zone. The name is looked up in order from the TZ variable, the /etc/localtime link,
 * /etc/timezone and finally the zone abbreviation; a source that yields nothing passes on to the
 * next.
 */
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

namespace ombrix::platform {

namespace {

// "…/zoneinfo/Asia/Shanghai" -> "Asia/Shanghai".
std::string afterZoneinfo(const std::string& path) {
  const std::string marker = "zoneinfo/";
  // For "/usr/share/zoneinfo/Europe/Berlin" the marker is at 11 and is 9 long, so the name starts
  // at 20. Without a marker the result is empty.
  auto at = path.rfind(marker);
  return at == std::string::npos ? std::string() : path.substr(at + marker.size());
}

}  // namespace

std::string localZoneName() {
  // TZ wins, as it does for localtime_r: ":Asia/Shanghai", "Asia/Shanghai" or a path.
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (!name.empty() && name[0] == '/') name = afterZoneinfo(name);
    if (!name.empty()) return name;
  }
  // With an error_code, a missing file or one that is not a link moves on to the next source
  // instead of throwing.
  std::error_code error;
  auto target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    std::string name = afterZoneinfo(target.string());
    if (!name.empty()) return name;
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line) && !line.empty()) return line;
  // The abbreviation in force now ("UTC", "CST").
  std::tm now = localTime(std::chrono::system_clock::now());
  return now.tm_zone != nullptr ? std::string(now.tm_zone) : std::string();
}

}  // namespace ombrix::platform
