/*
 * Converts between system_clock times and text. formatRfc3339 writes local time with its UTC
 * offset, and parseRfc3339 takes that offset off again, so the text names the same instant
 * whatever the time zone of the reader.
 */
#include "core/utils/time_format.h"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "platform/time.h"

namespace ombrix::utils {

std::string formatLocalTime(std::chrono::system_clock::time_point when, const char* format) {
  std::tm tm = platform::localTime(when);
  char buf[128];
  // strftime returns 0 when the result does not fit in the buffer, which gives an empty string
  // here.
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string formatRfc3339(std::chrono::system_clock::time_point when) {
  std::string out = formatLocalTime(when, "%Y-%m-%dT%H:%M:%S");
  auto sinceEpoch = when.time_since_epoch();
  // floor, unlike truncation, keeps the fraction positive before 1970: -0.25 s floors to -1 s and
  // leaves 750000000 ns, written as .75.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch -
               std::chrono::floor<std::chrono::seconds>(sinceEpoch)).count();
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros: 5000000 ns becomes 005000000, then .005 once
    // the trailing zeros go.
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  long offset = platform::utcOffsetSeconds(when);
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is already taken, so the division works on a positive number: -12600 gives -03:30.
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

// Reads left to right with one cursor, `pos`, which digits() and expect() move only on success.
// Any mismatch gives nullopt.
std::optional<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  // Exactly `width` digits at `pos`, or -1.
  auto digits = [&](std::size_t width) -> long {
    if (pos + width > text.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
  };
  auto expect = [&](std::string_view any) {
    if (pos >= text.size() || any.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  long year = digits(4);
  if (year < 0 || !expect("-")) return std::nullopt;
  long month = digits(2);
  if (month < 0 || !expect("-")) return std::nullopt;
  long day = digits(2);
  if (day < 0 || !expect("Tt ")) return std::nullopt;
  long hour = digits(2);
  if (hour < 0 || !expect(":")) return std::nullopt;
  long minute = digits(2);
  if (minute < 0 || !expect(":")) return std::nullopt;
  long second = digits(2);
  // Second 60 is let through for leap seconds and carries over in the sum below: 23:59:60 becomes
  // 00:00:00 of the next day. Month and day are checked later, by date.ok().
  if (second < 0 || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  std::chrono::nanoseconds fraction{0};
  if (expect(".")) {
    std::size_t first = pos;
    long long nanos = 0;
    int kept = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read but dropped, without rounding, which also keeps `nanos`
      // from overflowing.
      if (kept < 9) {
        nanos = nanos * 10 + (text[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == first) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" is 5 with one digit kept, then 500000000.
    for (; kept < 9; ++kept) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }

  long offset = 0;
  if (!expect("Zz")) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
    long sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    long offsetHours = digits(2);
    if (offsetHours < 0 || !expect(":")) return std::nullopt;
    long offsetMinutes = digits(2);
    if (offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
  }
  // Text left over after the offset makes the whole input invalid.
  if (pos != text.size()) return std::nullopt;

  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                   std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // Catches what the digit checks cannot, such as month 13 or 30 February.
  if (!date.ok()) return std::nullopt;
  // The fields are first added up as if they were UTC, then the offset is subtracted: 12:00+02:00
  // becomes 10:00 UTC.
  auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) +
               std::chrono::minutes(minute) + std::chrono::seconds(second);
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      local - std::chrono::seconds(offset) + fraction);
}

}  // namespace ombrix::utils
