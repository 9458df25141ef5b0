/*
 * Supplies the POSIX side of the browser search: the list separator, the install places and the
 * runnable test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "platform/chrome_install_places.h"
#include "platform/chrome_locator.h"

namespace ombrix::platform {

const char kPathListSeparator = ':';

std::vector<std::string> installedChromePlaces() {
  return {"/usr/bin/google-chrome-stable", "/usr/bin/google-chrome", "/usr/bin/chromium",
          "/usr/bin/chromium-browser", "/snap/bin/chromium"};
}

bool isRunnableFile(const std::string& path) {
  struct stat st {};
  // The S_ISREG check is needed because X_OK also succeeds on folders that may be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ombrix::platform
