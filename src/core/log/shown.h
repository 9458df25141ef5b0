#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix::log {

// Values longer than this are cut in the log.
inline constexpr std::size_t kShownLimit = 1024;

// Outside text (what a user pasted, a request's path, a name read from a page) as it is
// written into a log line: control characters become escapes ("\n", "\x1b", "\u0085",
// "\u2028"), so the text can never start a line that looks like the program's own, and
// text longer than kShownLimit bytes is cut at a character boundary and ends with "…"
// and its full length.
[[nodiscard]] std::string shown(std::string_view text);

}  // namespace ombrix::log
