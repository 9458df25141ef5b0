/*
 * Decides by prefix and a scan of the bytes; the address is not parsed or decoded.
 */
#include "core/utils/web_address.h"

#include <algorithm>
#include <cctype>

namespace ombrix::utils {

namespace {

bool startsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool isWebAddress(std::string_view text) {
  std::size_t schemeLength = startsWithFolded(text, "https://") ? 8 : startsWithFolded(text, "http://") ? 7 : 0;
  if (schemeLength == 0 || text.size() == schemeLength) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // As a negative signed char, a UTF-8 byte would pass for a control character.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

}  // namespace ombrix::utils
