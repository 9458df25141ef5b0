#pragma once

#include <vector>

namespace ombrix::platform {

// The processes descended from the group leader `pid` (children, their children, ...)
// that have left its process group, found now: a kill of the group misses them, and
// once their parents are gone nothing links them to `pid` any more.
[[nodiscard]] std::vector<int> descendantsOutsideGroup(int pid);

// SIGKILL (forced termination) to each of `pids` that still runs; it does not wait.
void killProcesses(const std::vector<int>& pids);

}  // namespace ombrix::platform
