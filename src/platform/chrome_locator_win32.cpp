#include <cstdlib>
#include <filesystem>

#include "platform/chrome_locator.h"

namespace ombrix::platform {

std::vector<std::string> chromeCandidates() {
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

std::optional<std::string> findChrome(const std::string& configured,
                                      const std::vector<std::string>& candidates) {
  if (!configured.empty() && isRunnableFile(configured)) return configured;
  for (const std::string& candidate : candidates) {
    if (isRunnableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool isRunnableFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace ombrix::platform
