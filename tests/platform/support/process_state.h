#pragma once

#include "platform/process.h"

// What the system says of a process, read apart from the code under test.
namespace ombrix::test {

// Whether `pid` runs: it exists and is no zombie waiting for a parent to reap it.
[[nodiscard]] bool processRunning(int pid);

// Polls until `pid` no longer runs; false when it still does after a minute, a bound
// that only keeps a broken build from hanging (a killed process goes in milliseconds).
[[nodiscard]] bool eventuallyGone(int pid);

// Whether a child ended as ChildProcess::kill() ends it: SIGKILL here, exit code 1 on
// Windows.
[[nodiscard]] bool endedByKill(const platform::ExitStatus& status);

}  // namespace ombrix::test
