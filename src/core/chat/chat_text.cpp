#include "core/chat/chat_text.h"

namespace ombrix::chat {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t sequenceLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t min = 0;
  char32_t cp = 0;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; min = 0x80; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; min = 0x800; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; min = 0x10000; cp = b0 & 0x07; }
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string cleanChatText(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  while (!text.empty()) {
    const std::size_t n = sequenceLength(text);
    std::string_view piece;
    if (n == 0) {
      piece = "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      piece = text.substr(0, n);
      text.remove_prefix(n);
      const auto c = static_cast<unsigned char>(piece[0]);
      if (n == 1 && (c < 0x20 || c == 0x7F)) piece = " ";
      // U+2028/2029 end lines for some readers too.
      if (piece == "\xE2\x80\xA8" || piece == "\xE2\x80\xA9") piece = " ";
    }
    if (out.size() + piece.size() > limit) break;
    out.append(piece);
  }
  return out;
}

}  // namespace ombrix::chat
