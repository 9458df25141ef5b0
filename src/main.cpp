// Process entry: the desktop window by default, or one of the diagnostic commands.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/app/data_folder.h"
#include "core/app/process_entry.h"
#include "core/log/logger.h"
#include "frontends/cli/command_line.h"
#include "frontends/cli/commands.h"
#ifdef _WIN32
#include "frontends/app_window/app_window.h"
#else
#include "frontends/desktop/desktop_window.h"
#endif
#include "frontends/serve/serve_mode.h"

namespace {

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
int serve(const std::vector<std::string>& args, bool start) {
  auto options = ombrix::serve::parseServeArguments(args);
  if (!options) {
    return ombrix::cli::wrongUsage(options.error().message());
  }
  options->start = options->start || start;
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
  auto line = ombrix::cli::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line) return ombrix::cli::wrongUsage(line.error().message());
  if (auto status = ombrix::cli::runGeneralOptions(line.value())) return *status;
  const std::vector<std::string>& args = line->args;
  switch (line->command) {
    case ombrix::cli::Command::kResolve:
      return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::resolveCommand(app, args[0]); });
    case ombrix::cli::Command::kProbe:
      return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::probeCommand(app, args[0]); });
    case ombrix::cli::Command::kServe:
      return serve(args, line->start);
    default: {
      auto folder = claimOrExplain();
      if (!folder) return 1;
#ifdef _WIN32
      // No WebView can be embedded here: the served page in an Edge or Chrome app window.
      ombrix::app_window::AppWindowOptions options;
      options.startDetection = line->start;
      return ombrix::runProcessEntry([&](ombrix::App& app) { return ombrix::app_window::runAppWindow(app, options); });
#else
      ombrix::desktop::WindowOptions options;
      options.startDetection = line->start;
      return ombrix::runProcessEntry([&](ombrix::App& app) { return ombrix::desktop::runWindow(app, options); });
#endif
    }
  }
}
