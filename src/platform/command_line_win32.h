#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrix::platform {

// How a program is found and handed its arguments on Windows, for every place that
// starts one (children and detached programs alike).

// The program file `name` (argv[0]) stands for: ".exe" is added when the name has no
// extension, then a bare name is looked up on the search path. Nullopt when a bare name
// is found nowhere; a name with a folder part is returned as it is, for CreateProcessW
// to say why it cannot run. Batch files are refused (nullopt and `refused` set):
// cmd.exe would read their arguments as commands.
[[nodiscard]] std::optional<std::string> programFile(const std::string& name, bool& refused);

// The command line that a program built with the C runtime (CommandLineToArgvW, the
// MSVCRT rules) splits back into exactly `argv`: no shell is involved and every
// argument arrives as it is, empty ones, quotes and backslashes included. False when
// argv[0] holds a quote, which no program name can.
[[nodiscard]] bool buildCommandLine(const std::vector<std::string>& argv, std::wstring& line);

}  // namespace ombrix::platform
