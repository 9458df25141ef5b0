/*
 * Answers with a constant; no token or elevation state is queried.
 */
#include "platform/privileges.h"

namespace ombrix::platform {

bool runningAsRoot() { return false; }

}  // namespace ombrix::platform
