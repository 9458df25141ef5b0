// Process entry: the desktop window by default, or one of the diagnostic commands.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/app/data_folder.h"
#include "core/app/process_entry.h"
#include "core/log/logger.h"
#include "frontends/cli/commands.h"
#include "frontends/desktop/desktop_window.h"
#include "frontends/serve/serve_mode.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: ombrix-recorder                 open the window\n"
               "       ombrix-recorder resolve TEXT    show what adding TEXT would give\n"
               "       ombrix-recorder probe LINK      look at a streamer once, as a watch cycle does\n"
               "       ombrix-recorder serve [--listen HOST:PORT]\n"
               "                                       serve the page over HTTP, without a window\n");
  return 2;
}

// The window and serve hold the working directory's data folder for their whole run; a
// second program there stops at once with the reason (exit status 1).
std::optional<ombrix::platform::FolderLock> claimOrExplain() {
  auto claim = ombrix::claimDataFolder();
  if (!claim) {
    std::fprintf(stderr, "Error: %s\n", claim.error().message().c_str());
    return std::nullopt;
  }
  return std::move(claim).value();
}

// The headless front end. Standard output carries only its address line, so log lines
// echo to standard error; a start that fails exits non-zero.
int serve(const std::vector<std::string>& args) {
  auto options = ombrix::serve::parseServeArguments(args);
  if (!options) {
    std::fprintf(stderr, "Error: %s\n", options.error().message().c_str());
    return usage();
  }
  ombrix::log::setEchoStream(stderr);
  auto folder = claimOrExplain();
  if (!folder) return 1;
  bool failed = false;
  int status = ombrix::runProcessEntry([&](ombrix::App& app) {
    ombrix::Status error = ombrix::serve::runServe(app, options.value());
    failed = error.has_value();
    return error;
  });
  return failed ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    auto folder = claimOrExplain();
    if (!folder) return 1;
    return ombrix::runProcessEntry([](ombrix::App& app) { return ombrix::desktop::runWindow(app); });
  }
  if (args.size() == 2 && args[0] == "resolve") {
    return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::resolveCommand(app, args[1]); });
  }
  if (args.size() == 2 && args[0] == "probe") {
    return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::probeCommand(app, args[1]); });
  }
  if (!args.empty() && args[0] == "serve") {
    return serve(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return usage();
}
