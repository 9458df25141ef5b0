#pragma once

#include "platform/socket_io.h"

namespace ombrix::test {

// A connection to 127.0.0.1:`port` as any client opens one, made with the system's own
// calls (the platform layer only accepts); -1 when it cannot connect. Closed with
// platform::closeSocket.
[[nodiscard]] platform::SocketHandle connectToLoopback(int port);

}  // namespace ombrix::test
