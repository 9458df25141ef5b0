/*
 * Takes the paths from the environment override or from the platform's install places, then
 * returns the first one that passes isRunnableFile.
 */
#include "platform/chrome_locator.h"

#include <cstdlib>

#include "platform/chrome_install_places.h"

namespace ombrix::platform {

std::vector<std::string> chromeCandidates() {
  const char* listed = std::getenv("OMBRIX_CHROME_CANDIDATES");
  if (listed == nullptr) return installedChromePlaces();
  std::vector<std::string> out;
  std::string list = listed;
  // For "/a::/b" the ends are 2, 3 and 6, which gives "/a" and "/b" and drops the empty piece.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(kPathListSeparator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> findChrome(const std::string& configured,
                                      const std::vector<std::string>& candidates) {
  // A configured path that cannot run is passed over without an error.
  if (!configured.empty() && isRunnableFile(configured)) return configured;
  for (const std::string& candidate : candidates) {
    if (isRunnableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace ombrix::platform
