#include <cstdlib>
#include <filesystem>

#include "platform/chrome_locator.h"

namespace ombrix::platform {

std::vector<std::string> chromeCandidates() {
  if (const char* listed = std::getenv("OMBRIX_CHROME_CANDIDATES"); listed != nullptr) {
    std::vector<std::string> out;
    std::string list = listed;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t sep = list.find(';', start);
      if (sep == std::string::npos) sep = list.size();
      if (sep > start) out.push_back(list.substr(start, sep - start));
      start = sep + 1;
    }
    return out;
  }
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
