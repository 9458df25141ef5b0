/*
 * Reads a file name from its end: it finds the last date-and-time stamp before the final dot,
 * collects the digit groups behind it, and turns the stamp into a point in time through
 * LocalClock. A name that fails a check returns early with itself as its recording, no stamp and
 * slice -1. The caller owns the clock, so hours already looked up serve the names that follow.
 */
#include "core/recordings/recording_names.h"

#include <vector>

namespace ombrix::recordings {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Callers pass digits only, nine at most, so the result fits an int.
int number(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::optional<Time> LocalClock::at(int year, int month, int day, int hour, int minute, int second) {
  // Real dates get distinct keys: month stays below 13, day below 32 and hour below 24.
  const long long key = ((static_cast<long long>(year) * 13 + month) * 32 + day) * 24 + hour;
  auto it = hours_.find(key);
  if (it == hours_.end()) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;  // the zone's own rule for that date
    it = hours_.emplace(key, std::mktime(&tm)).first;
  }
  if (it->second == static_cast<std::time_t>(-1)) return std::nullopt;
  // For 21:05:09 this adds 309 seconds to the cached 21:00.
  return std::chrono::system_clock::from_time_t(it->second + minute * 60 + second);
}

RecordingName readRecordingName(std::string_view name, LocalClock& clock) {
  RecordingName facts;
  facts.recording = std::string(name);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return facts;
  // "_dddd-dd-dd_dd-dd-dd": the last place it stands.
  constexpr std::string_view kShape = "_dddd-dd-dd_dd-dd-dd";
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i + kShape.size() <= dot; ++i) {
    bool fits = true;
    for (std::size_t k = 0; k < kShape.size() && fits; ++k) {
      fits = kShape[k] == 'd' ? isDigit(name[i + k]) : name[i + k] == kShape[k];
    }
    if (fits) at = i;
  }
  if (at == std::string_view::npos) return facts;
  const std::string_view s = name.substr(at + 1, kShape.size() - 1);
  // After it: at most a copy number and a slice number, each "_digits".
  std::vector<std::string_view> tail;
  std::string_view rest = name.substr(at + kShape.size(), dot - at - kShape.size());
  while (!rest.empty()) {
    if (rest.front() != '_') return facts;
    std::size_t end = 1;
    while (end < rest.size() && isDigit(rest[end])) ++end;
    // Refuses a "_" without digits and digits that run into other text, such as "_2b".
    if (end == 1 || (end < rest.size() && rest[end] != '_')) return facts;
    tail.push_back(rest.substr(1, end - 1));
    rest.remove_prefix(end);
  }
  if (tail.size() > 2) return facts;
  facts.stamp = clock.at(number(s.substr(0, 4)), number(s.substr(5, 2)), number(s.substr(8, 2)),
                         number(s.substr(11, 2)), number(s.substr(14, 2)), number(s.substr(17, 2)));
  // ffmpeg numbers slices with at least three digits; a copy number is shorter.
  if (!tail.empty() && tail.back().size() >= 3 && tail.back().size() <= 9) {
    facts.slice = number(tail.back());
    // Cutting only the digits keeps the "_" before them: "x_2025-03-07_21-05-09_013.ts" becomes
    // "x_2025-03-07_21-05-09_%03d.ts".
    facts.recording = std::string(name.substr(0, dot - tail.back().size())) + "%03d" + std::string(name.substr(dot));
  }
  return facts;
}

}  // namespace ombrix::recordings
