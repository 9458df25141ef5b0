/*
 * Builds a readable line from a Windows error code: the system's message, trimmed and converted to
 * UTF-8, then the number. A code without a message gives the number alone, such as "(error 5)".
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/wide_text_win32.h"
#include "platform/windows_error_win32.h"

namespace ombrix::platform {

std::string windowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the call store a new buffer's address in text, hence the cast and the
  // LocalFree below. IGNORE_INSERTS leaves placeholders like %1 as they are, since no arguments
  // are passed.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a line break, which would split a log line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string number = "(error " + std::to_string(code) + ")";
  if (message.empty()) return number;
  return narrow(message) + " " + number;
}

}  // namespace ombrix::platform
