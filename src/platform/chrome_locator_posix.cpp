#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/chrome_locator.h"

namespace ombrix::platform {

std::vector<std::string> chromeCandidates() {
  if (const char* listed = std::getenv("OMBRIX_CHROME_CANDIDATES"); listed != nullptr) {
    std::vector<std::string> out;
    std::string list = listed;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      if (colon > start) out.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
    return out;
  }
  return {"/usr/bin/google-chrome-stable", "/usr/bin/google-chrome", "/usr/bin/chromium",
          "/usr/bin/chromium-browser", "/snap/bin/chromium"};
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
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ombrix::platform
