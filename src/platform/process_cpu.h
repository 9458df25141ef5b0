#pragma once

#include <optional>

namespace ombrix::platform {

// The CPU time (user and system, in seconds) that `pid` and every process below it have
// used so far, those that have ended included where the OS keeps their figures with
// their parent; none when `pid` does not run. It only grows while the tree runs, so the
// difference of two readings is what the tree used between them.
[[nodiscard]] std::optional<double> treeCpuSeconds(int pid);

}  // namespace ombrix::platform
