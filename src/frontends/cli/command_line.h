#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace ombrix::cli {

enum class Command { kWindow, kServe, kResolve, kProbe, kHelp, kVersion };

// The program's arguments, read: the general options, the command and its arguments.
struct CommandLine {
  Command command = Command::kWindow;
  // --data-dir: the folder to work in; empty for the user's default data folder.
  std::optional<std::string> dataDir;
  // --start (the window, and serve): start detection once the list is loaded.
  bool start = false;
  // What follows the command: serve's options, resolve's TEXT, probe's LINK.
  std::vector<std::string> args;
};

// Reads the arguments after the program name. An error names what is wrong: an unknown
// option or command, a command without its argument.
[[nodiscard]] Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

// The text of --help.
[[nodiscard]] std::string helpText();

// The line of --version.
[[nodiscard]] std::string versionText();

// Prints `problem` and the help on standard error; returns 2, the exit status of a wrong
// command line.
int wrongUsage(const std::string& problem);

// Does what the general options ask before any command runs: prints the help or the
// version, or enters the data folder. The exit status when the program ends here.
[[nodiscard]] std::optional<int> runGeneralOptions(const CommandLine& line);

}  // namespace ombrix::cli
