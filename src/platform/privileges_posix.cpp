/*
 * Tests the effective user id, so a setuid-root start counts too.
 */
#include <unistd.h>

#include "platform/privileges.h"

namespace ombrix::platform {

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace ombrix::platform
