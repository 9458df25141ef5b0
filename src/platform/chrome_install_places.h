#pragma once

#include <string>
#include <vector>

// What each OS's chrome_locator file supplies to the shared locator (chrome_locator.cpp).
namespace ombrix::platform {

// Where Chrome or Chromium is usually installed on this OS, most preferred first.
[[nodiscard]] std::vector<std::string> installedChromePlaces();

// What separates the paths of a list in an environment variable (as in PATH).
extern const char kPathListSeparator;

}  // namespace ombrix::platform
