#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace ombrix::platform {

// Starts a program without waiting for it and without keeping it as a child (it is not
// killed or reaped later). An error when it cannot be started (not found, exec failed).
[[nodiscard]] Status launchDetached(const std::vector<std::string>& argv);

// Opens a folder in the desktop's file manager (xdg-open here, explorer on Windows).
[[nodiscard]] Status openFolderInFileManager(const std::string& folder);

// Opens an address in the user's default browser, outside any window of ours. On
// Windows only http and https addresses are opened: the shell would run anything else.
[[nodiscard]] Status openUrlInBrowser(const std::string& url);

}  // namespace ombrix::platform
