/*
 * Finds where a JSON value ends by counting bracket depth in a single pass.
 */
#include "core/utils/json_span.h"

namespace ombrix::utils {

std::optional<std::string_view> jsonSpanAt(std::string_view text, std::size_t open) {
  // Starting on an opening bracket guarantees a depth of at least 1 before the first closing one,
  // so --depth cannot wrap below zero.
  if (open >= text.size() || (text[open] != '{' && text[open] != '[')) return std::nullopt;
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote or a backslash among them
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        // For {"a":[1]} the depth goes 1, 2, 1, 0 and the span is nine characters.
        if (--depth == 0) return text.substr(open, i - open + 1);
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace ombrix::utils
