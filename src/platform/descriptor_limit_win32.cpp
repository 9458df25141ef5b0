#include "platform/descriptor_limit.h"

namespace ombrix::platform {

// Windows sets no per-process limit on handles or sockets that a program could raise.
Result<DescriptorLimitChange> raiseDescriptorLimit() { return DescriptorLimitChange{}; }

}  // namespace ombrix::platform
