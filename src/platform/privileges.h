#pragma once

namespace ombrix::platform {

// Whether this program runs with the superuser's rights, which Chrome refuses to combine
// with its sandbox. POSIX: effective user id 0. Windows: never (Chrome sandboxes an
// administrator's browser as any other).
[[nodiscard]] bool runningAsRoot();

}  // namespace ombrix::platform
