#pragma once

#include <cstdint>

#include "core/error.h"

namespace ombrix::platform {

// The process's limit on open descriptors (files, sockets, pipes); -1 for no limit.
struct DescriptorLimit {
  std::int64_t soft = -1;  // the limit in force
  std::int64_t hard = -1;  // how far the process itself may raise it
};

// Raises the soft limit on open descriptors to the hard one. Service managers start
// programs with a low soft limit (1024) and a far higher hard one, and a burst of
// connections must not leave ffmpeg, the browser or the data file without a
// descriptor. The limits before and after; an error when they cannot be read or set.
// Windows has no such limit: both are -1 there.
struct DescriptorLimitChange {
  DescriptorLimit before;
  DescriptorLimit after;
};
[[nodiscard]] Result<DescriptorLimitChange> raiseDescriptorLimit();

}  // namespace ombrix::platform
