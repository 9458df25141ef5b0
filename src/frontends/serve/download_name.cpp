/*
 * Builds both forms of a download's file name in one pass over its bytes, for the header that
 * serveRecording sets when the request has a download parameter.
 */
#include "frontends/serve/download_name.h"

namespace ombrix::serve {

std::string attachmentDisposition(const std::string& utf8Name) {
  static const char* kHex = "0123456789ABCDEF";
  std::string ascii;
  std::string encoded;
  for (unsigned char c : utf8Name) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      // A two-byte "é" (C3 A9) becomes "%C3%A9" here and "__" in the ASCII form.
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0f];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace ombrix::serve
