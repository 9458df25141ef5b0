/*
 * Turns the value of a Range header and a file's size into one of three answers (the whole file,
 * one part of it, or a refusal) and writes the matching Content-Range values. The choice narrows
 * step by step: the unit, the single range in the list, the split at the dash, the digits, and
 * last the bounds of the file. Whatever does not parse falls back to the whole file, so a refusal
 * comes only from a well-formed range. Nothing here keeps state.
 */
#include "core/http/byte_range.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace ombrix::http {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

bool isOws(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isOws(text.front())) text.remove_prefix(1);
  while (!text.empty() && isOws(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A position of 1*DIGIT; one past what 64 bits hold counts as the largest (it lies past
// the end of any file all the same).
std::uint64_t position(std::string_view digits) {
  std::uint64_t value = 0;
  // On overflow from_chars leaves `value` at 0, so the error has to be looked at, or a huge
  // position would read as the file's start.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  return error == std::errc::result_out_of_range ? kMost : value;
}

// Whether the number `a` is less than `b`, both 1*DIGIT of any length.
bool numberLess(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone the longer number is the larger, and equal lengths order as text:
  // "0100" against "99" compares 3 digits with 2. Converting first would make all numbers past 64
  // bits equal.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool unitIsBytes(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  if (unit.size() != kBytes.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    char c = unit[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBytes[i]) return false;
  }
  return true;
}

// The one range-spec of a range-set ("1#range-spec": empty list elements are allowed);
// nullopt when there are none or several.
std::optional<std::string_view> onlySpec(std::string_view set) {
  std::optional<std::string_view> only;
  for (;;) {
    std::size_t comma = set.find(',');
    std::string_view element = trimmed(set.substr(0, comma));
    if (!element.empty()) {
      // "0-1,," still holds one range; "0-1,5-6" ends here.
      if (only) return std::nullopt;
      only = element;
    }
    if (comma == std::string_view::npos) return only;
    set.remove_prefix(comma + 1);
  }
}

// `last` is inclusive and must not be below `first`: 100 to 199 is 100 bytes.
ByteRangeChoice part(std::uint64_t first, std::uint64_t last) {
  return {ByteRangeChoice::Kind::kPart, first, last - first + 1};
}

}  // namespace

ByteRangeChoice chooseByteRange(std::string_view header, std::uint64_t size) {
  const ByteRangeChoice whole{};
  const ByteRangeChoice unsatisfiable{ByteRangeChoice::Kind::kUnsatisfiable, 0, 0};
  header = trimmed(header);
  std::size_t equals = header.find('=');
  if (equals == std::string_view::npos || !unitIsBytes(header.substr(0, equals))) return whole;
  std::optional<std::string_view> spec = onlySpec(header.substr(equals + 1));
  if (!spec) return whole;
  std::size_t dash = spec->find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view firstText = spec->substr(0, dash);
  std::string_view lastText = spec->substr(dash + 1);

  if (firstText.empty()) {
    // "-N": the last N bytes.
    if (!isDigits(lastText)) return whole;
    const std::uint64_t suffix = position(lastText);
    // Also keeps `size - 1` below from wrapping on an empty file.
    if (suffix == 0 || size == 0) return unsatisfiable;
    // Of 1000 bytes, "-200" gives 200 from 800, and "-5000" all 1000 from 0.
    return suffix >= size ? part(0, size - 1) : part(size - suffix, size - 1);
  }
  if (!isDigits(firstText)) return whole;
  // A backward range such as "5-2" counts as malformed, not as unsatisfiable, wherever the file
  // ends.
  if (!lastText.empty() && (!isDigits(lastText) || numberLess(lastText, firstText))) return whole;
  const std::uint64_t first = position(firstText);
  // An empty file always stops here, so `size - 1` cannot wrap in the next step.
  if (first >= size) return unsatisfiable;
  const std::uint64_t last = lastText.empty() ? size - 1 : std::min(position(lastText), size - 1);
  return part(first, last);
}

// `length` must be at least 1, since the last position written is inclusive.
std::string contentRange(std::uint64_t first, std::uint64_t length, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size);
}

std::string unsatisfiedRange(std::uint64_t size) { return "bytes */" + std::to_string(size); }

}  // namespace ombrix::http
