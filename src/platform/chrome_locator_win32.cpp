#include <cstdlib>
#include <filesystem>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"

namespace ombrix::platform {

// ':' belongs to drive letters here.
const char kPathListSeparator = ';';

std::vector<std::string> installedChromePlaces() {
  std::vector<std::string> out = {
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"};
  const char* local = std::getenv("LOCALAPPDATA");
  if (local != nullptr && *local != '\0') {
    out.push_back((std::filesystem::path(local) / "Google" / "Chrome" / "Application" /
                   "chrome.exe").string());
  }
  return out;
}

bool isRunnableFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace ombrix::platform
