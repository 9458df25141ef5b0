#include "core/log/shown.h"

#include <fmt/format.h>

namespace ombrix::log {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    // C1 controls (U+0080..U+009F, next line among them) and the Unicode line and
    // paragraph separators also end a line for some readers.
    auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      out += fmt::format("\\u{:04x}", next(1));
      i += 1;
      continue;
    }
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
      out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  if (text.size() <= kShownLimit) {
    appendEscaped(out, text);
    return out;
  }
  std::size_t cut = kShownLimit;
  // Back to the start of a UTF-8 sequence (at most three bytes), so no character is split.
  for (int k = 0; k < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
  appendEscaped(out, text.substr(0, cut));
  out += fmt::format("…(共{}字节)", text.size());
  return out;
}

}  // namespace ombrix::log
