/*
 * Turns the program's arguments into a CommandLine, then carries out the parts of it that need no
 * command. Parsing has no effects of its own: help and version come back as commands, and a chosen
 * folder is only noted. runGeneralOptions acts on that result and either gives an exit status,
 * which ends the program, or nothing, which lets the command run. General options count only
 * before the command's name; what follows the name is left to the command, except a request for
 * help.
 */
#include "frontends/cli/command_line.h"

#include <algorithm>
#include <cstdio>

#include "core/app/version.h"
#include "core/utils/program_folders.h"

namespace ombrix::cli {

namespace {

constexpr std::string_view kDataDirOption = "--data-dir";
constexpr std::string_view kStartOption = "--start";

bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// The commands that take exactly one argument, with its name for the error.
struct OneArgumentCommand {
  // `argument` is only the word shown in the error, as in "probe takes one LINK".
  const char* name;
  Command command;
  const char* argument;
};
// A new row is enough for parsing; helpText lists the commands separately and needs its own line.
constexpr OneArgumentCommand kOneArgumentCommands[] = {
    {"resolve", Command::kResolve, "TEXT"},
    {"probe", Command::kProbe, "LINK"},
};

}  // namespace

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t i = 0;
  // Stops at the first argument without a dash, so afterwards i is the command's index, or
  // args.size() when there is none.
  for (; i < args.size() && args[i].starts_with('-'); ++i) {
    const std::string& arg = args[i];
    if (isHelp(arg)) return CommandLine{Command::kHelp, std::nullopt, {}};
    if (arg == "-V" || arg == "--version") return CommandLine{Command::kVersion, std::nullopt, {}};
    if (arg == kStartOption) {
      line.start = true;
    } else if (arg == kDataDirOption) {
      // Empty but set, which runGeneralOptions tells apart from an absent option. The folder must
      // be joined with "=": in "--data-dir /srv", "/srv" is read as the command.
      line.dataDir = "";
    } else if (arg.starts_with(std::string(kDataDirOption) + "=")) {
      // The option has 10 characters, so "--data-dir=/srv" is cut at 11 and gives "/srv".
      line.dataDir = arg.substr(kDataDirOption.size() + 1);
      // An empty folder would otherwise pass for the bare option and select the default one.
      if (line.dataDir->empty()) return Error("--data-dir= needs a folder");
    } else {
      return Error("unknown option '" + arg + "'");
    }
  }
  if (i == args.size()) return line;

  const std::string& name = args[i];
  line.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  // Checked before the name and the argument count, so "probe --help" shows the help instead of
  // probing "--help".
  if (std::any_of(line.args.begin(), line.args.end(), isHelp)) {
    return CommandLine{Command::kHelp, std::nullopt, {}};
  }
  if (name == "serve") {
    // Its arguments pass through unchecked; a --start after the name stays in args and does not
    // set line.start.
    line.command = Command::kServe;
    return line;
  }
  // The window and serve have already returned, so whatever gets here cannot use --start, an
  // unknown name included.
  if (line.start) return Error("--start is for the window and serve only");
  for (const auto& c : kOneArgumentCommands) {
    if (name != c.name) continue;
    // TEXT with spaces must be quoted: "resolve a b" has two arguments and is refused.
    if (line.args.size() != 1) return Error(std::string(c.name) + " takes one " + c.argument);
    line.command = c.command;
    return line;
  }
  return Error("unknown command '" + name + "'");
}

std::string helpText() {
  return "Usage: ombrix-recorder [--data-dir[=DIR]] [--start] [COMMAND]\n"
         "Watches Douyin streamers and records their live broadcasts with ffmpeg.\n"
         "\n"
         "Commands:\n"
         "  (none)                      open the window\n"
         "  serve [--listen HOST:PORT] [--start]\n"
         "                              serve the page over HTTP, without a window, until\n"
         "                              SIGINT or SIGTERM; default 127.0.0.1 and the port\n"
         "                              http_listen_port of config.ini (8075); an address\n"
         "                              other than loopback needs serve_password\n"
         "  resolve TEXT                show what adding TEXT would give; nothing is saved\n"
         "  probe LINK                  look at a streamer once, as a watch cycle does\n"
         "\n"
         "Options:\n"
         "  --data-dir[=DIR]            work in DIR, created when missing; without DIR in\n"
         "                              $XDG_DATA_HOME/ombrix (~/.local/share/ombrix)\n"
         "  --start                     start recording once the list is loaded (the window\n"
         "                              and serve), whatever the setting 启动时\n"
         "  -h, --help                  show this help and exit\n"
         "  -V, --version               show the version and exit\n"
         "\n"
         "The working folder holds config.ini, data/ and, by default, video/. Logs go to\n"
         "logs/ beside the program, or to $XDG_STATE_HOME/ombrix/logs\n"
         "(~/.local/state/ombrix/logs) for an installed copy.\n"
         "Exit status: 0 done, 1 failed, 2 wrong command line.\n";
}

std::string versionText() { return std::string("ombrix-recorder ") + kAppVersion + "\n"; }

int wrongUsage(const std::string& problem) {
  std::fprintf(stderr, "ombrix-recorder: %s\n\n%s", problem.c_str(), helpText().c_str());
  return 2;
}

std::optional<int> runGeneralOptions(const CommandLine& line) {
  if (line.command == Command::kHelp) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (line.command == Command::kVersion) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  // Without the option the current working folder is kept.
  if (!line.dataDir) return std::nullopt;
  std::optional<std::string> dir = line.dataDir->empty() ? utils::defaultDataDirectory() : line.dataDir;
  if (!dir) {
    // Status 1, not 2: the command line was right, but the environment gives no default.
    std::fprintf(stderr, "ombrix-recorder: no data folder: neither XDG_DATA_HOME nor HOME is set\n");
    return 1;
  }
  if (auto error = utils::enterDataDirectory(*dir)) {
    std::fprintf(stderr, "ombrix-recorder: cannot work in %s: %s\n", dir->c_str(), error->message().c_str());
    return 1;
  }
  return std::nullopt;
}

}  // namespace ombrix::cli
