#include <cstdlib>
#include <filesystem>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"
#include "platform/utf8_path.h"
#include "platform/wide_text_win32.h"

namespace ombrix::platform {

// ':' belongs to drive letters here.
const char kPathListSeparator = ';';

// Paths are built and tested through utf8Path: a plain std::string would be read in the
// ANSI code page and mangle a user folder with a Chinese name.
std::vector<std::string> installedChromePlaces() {
  std::vector<std::string> out = {
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"};
  // Read wide: a user name in Chinese is part of this folder's path.
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local != nullptr && *local != L'\0') {
    out.push_back(utf8String(std::filesystem::path(local) / "Google" / "Chrome" / "Application" /
                             "chrome.exe"));
  }
  // Edge comes with every Windows 10 and 11 and speaks the same DevTools protocol: the
  // browser of a machine without Chrome.
  out.push_back("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  out.push_back("C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  return out;
}

bool isRunnableFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(utf8Path(path), ec);
}

}  // namespace ombrix::platform
