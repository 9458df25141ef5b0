#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace ombrix::utils {

// Where the program writes outside its working directory. A copy that runs from a folder
// of its own (a build folder, an unpacked archive) writes beside itself; an installed copy
// leaves its folder alone and writes into the user's XDG folders instead.

// Whether the program file's folder is not the program's to write into: a folder it
// cannot write, or the bin folder of an installation, recognised by the desktop entry in
// ../share/applications (root could write /usr/bin, but must not).
[[nodiscard]] bool isInstalledCopy(const std::string& exeDir);

// The logs folder for a program in `exeDir`: "logs" beside it, or "ombrix/logs" under the
// user's state folder for an installed copy (beside it when no state folder is known).
[[nodiscard]] std::string logsDirectoryFor(const std::string& exeDir, bool installed,
                                           const std::optional<std::string>& stateDir);

// logsDirectoryFor the running program.
[[nodiscard]] std::string logsDirectory();

// The default recording folder: "video" beside the program, or in the working directory
// for an installed copy.
[[nodiscard]] std::string defaultVideoDirectory();

// The folder an installed copy works in when started from the menu or as a service:
// "ombrix" under the user's data folder; nullopt when no home folder is known.
[[nodiscard]] std::optional<std::string> defaultDataDirectory();

// Creates `dir` with its missing parents when needed and makes it the working directory.
[[nodiscard]] Status enterDataDirectory(const std::string& dir);

}  // namespace ombrix::utils
