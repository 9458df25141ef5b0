#pragma once

#include <optional>
#include <string>

namespace ombrix::platform {

// Full path of the running program file; nullopt when the OS cannot tell.
[[nodiscard]] std::optional<std::string> executablePath();

// The process's current directory; nullopt when it cannot be determined (removed, say).
[[nodiscard]] std::optional<std::string> currentDirectory();

// The user's home folder (HOME here, USERPROFILE on Windows); nullopt when unset.
[[nodiscard]] std::optional<std::string> homeDirectory();

// The first file named `name` on the executable search path, or nullopt.
[[nodiscard]] std::optional<std::string> findOnSearchPath(const std::string& name);

// The separator between path elements of this OS.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

}  // namespace ombrix::platform
