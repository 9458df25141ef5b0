/*
 * Turns numbers and strings into the spellings the metrics text allows; both escapers share one
 * routine and differ only in the double quote.
 */
#include "core/metrics/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace ombrix::metrics {

std::string formatValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Whole numbers of a counter up to 2^53 stay exact and read as integers.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    // The size check above keeps this cast in range; 3.0 comes out as "3".
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

namespace {

// One pass over the input, so a backslash added here is not escaped again.
std::string escape(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string escapeLabelValue(std::string_view value) { return escape(value, true); }

std::string escapeHelp(std::string_view text) { return escape(text, false); }

}  // namespace ombrix::metrics
