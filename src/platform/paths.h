#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace ombrix::platform {

// Full path of the running program file; nullopt when the OS cannot tell.
[[nodiscard]] std::optional<std::string> executablePath();

// The process's current directory; nullopt when it cannot be determined (removed, say).
[[nodiscard]] std::optional<std::string> currentDirectory();

// The user's home folder (HOME here, USERPROFILE on Windows); nullopt when unset.
[[nodiscard]] std::optional<std::string> homeDirectory();

// The first file named `name` on the executable search path, or nullopt. On Windows a
// name without extension is also tried with each extension PATHEXT lists, and the
// current folder is not searched unless PATH names it.
[[nodiscard]] std::optional<std::string> findOnSearchPath(const std::string& name);

// Whether this process may create files in the existing folder `dir`.
[[nodiscard]] bool isWritableDirectory(const std::string& dir);

// The user's folder for state such as logs: $XDG_STATE_HOME when it is an absolute path,
// else ~/.local/state; on Windows %LOCALAPPDATA% (the variable when absolute, else the
// known folder); nullopt when neither is known.
[[nodiscard]] std::optional<std::string> userStateDirectory();

// The user's folder for data: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share; on Windows %LOCALAPPDATA% as above; nullopt when neither is known.
[[nodiscard]] std::optional<std::string> userDataDirectory();

// Makes `dir` the process's current directory.
[[nodiscard]] Status changeDirectory(const std::string& dir);

// The program's own folder under the user's folders: named in lower case as Linux
// folders are, capitalised as Windows programs name theirs (%LOCALAPPDATA%\Ombrix).
inline constexpr const char* kUserFolderName =
#ifdef _WIN32
    "Ombrix";
#else
    "ombrix";
#endif

// The separator between path elements of this OS.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

}  // namespace ombrix::platform
