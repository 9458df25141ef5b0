// Process entry: the desktop window by default, or one of the diagnostic commands.
#include <cstdio>
#include <string>
#include <vector>

#include "core/app/process_entry.h"
#include "frontends/cli/commands.h"
#include "frontends/desktop/desktop_window.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: ombrix-recorder                 open the window\n"
               "       ombrix-recorder resolve TEXT    show what adding TEXT would give\n"
               "       ombrix-recorder probe LINK      look at a streamer once, as a watch cycle does\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    return ombrix::runProcessEntry([](ombrix::App& app) { return ombrix::desktop::runWindow(app); });
  }
  if (args.size() == 2 && args[0] == "resolve") {
    return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::resolveCommand(app, args[1]); });
  }
  if (args.size() == 2 && args[0] == "probe") {
    return ombrix::runCommandEntry([&](ombrix::App& app) { return ombrix::cli::probeCommand(app, args[1]); });
  }
  return usage();
}
