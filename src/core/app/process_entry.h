#pragma once

#include <functional>

#include "core/error.h"

namespace ombrix {

class App;

// Runs the front end until the user closes it; its error, if any, is reported.
using ShellRunner = std::function<Status(App&)>;

// The process entry's flow: start-up trace, process log, the App, the front end, the
// exit trace. Always returns 0, also after a front-end error or an escaped exception.
int runProcessEntry(const ShellRunner& runShell);

// The same start for a command-line command: `command` gets the App (not yet started)
// and returns the exit status; log lines echo to standard error, not standard output.
int runCommandEntry(const std::function<int(App&)>& command);

}  // namespace ombrix
