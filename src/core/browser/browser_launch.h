#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/browser/browser_process.h"
#include "core/browser/switches.h"
#include "core/error.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// One start of the browser with the given switches: the running browser once it has
// answered its first DevTools command, else an error (it could not be started, exited,
// or gave no answer in time; the browser is ended then).
using StartOnce =
    std::function<Result<std::unique_ptr<BrowserProcess>>(const SwitchSet& switches)>;

// The real single start of `executable`, under `token`.
[[nodiscard]] StartOnce startOnce(const std::string& executable, const utils::CancelToken& token);

// Starts the browser and keeps Chrome's sandbox wherever it can run: sandboxed unless
// this program runs as root (Chrome refuses its sandbox to root); when the sandboxed
// start fails, one log line and a second start with --no-sandbox. A cancelled token or
// a passed time limit ends it without the second start. Every launch of a browser goes
// through here, so that the choice is made in one place.
[[nodiscard]] Result<std::unique_ptr<BrowserProcess>> launchBrowser(
    const std::string& executable, SwitchSet switches, const utils::CancelToken& token);

// The same choice with who runs the program and the single start supplied (tests).
[[nodiscard]] Result<std::unique_ptr<BrowserProcess>> launchBrowser(
    SwitchSet switches, bool runningAsRoot, const utils::CancelToken& token,
    const StartOnce& start);

}  // namespace ombrix::browser
