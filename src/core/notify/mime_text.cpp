#include "core/notify/mime_text.h"

#include <algorithm>

#include "core/utils/base64.h"

namespace ombrix::notify {

namespace {

// Bytes of UTF-8 text in one encoded word: 45 bytes make 60 base64 characters, which
// with "=?UTF-8?B?" and "?=" stay within 75.
constexpr std::size_t kWordBytes = 45;

bool isPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::string base64(std::string_view bytes) { return utils::base64(bytes); }

std::string headerText(std::string_view text) {
  if (isPrintableAscii(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    std::size_t n = std::min(kWordBytes, text.size());
    // Back up to the start of a character.
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = std::min(kWordBytes, text.size());  // not UTF-8: cut anywhere
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + base64(text.substr(0, n)) + "?=";
    text.remove_prefix(n);
  }
  return out;
}

std::string base64Lines(std::string_view bytes) {
  const std::string encoded = base64(bytes);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

}  // namespace ombrix::notify
