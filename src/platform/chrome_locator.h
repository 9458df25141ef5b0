#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrix::platform {

// Where Chrome or Chromium is usually installed on this OS, most preferred first.
// Test hook: when the environment variable OMBRIX_CHROME_CANDIDATES is set, its paths
// (separated by ':', ';' on Windows) replace the list, and empty means no candidate at
// all, so that a test can run the program as on a machine without a browser.
[[nodiscard]] std::vector<std::string> chromeCandidates();

// The browser to run: the first runnable program of `configured` (when set) and then
// `candidates`; nullopt when there is none.
[[nodiscard]] std::optional<std::string> findChrome(const std::string& configured,
                                                    const std::vector<std::string>& candidates);

// Whether `path` names a regular file this process may execute.
[[nodiscard]] bool isRunnableFile(const std::string& path);

}  // namespace ombrix::platform
