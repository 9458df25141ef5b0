#pragma once

#include "core/error.h"
#include "platform/socket_io.h"

namespace ombrix::platform {

struct LoopbackListener {
  SocketHandle socket = -1;
  int port = 0;
};

// A socket listening on 127.0.0.1 at a free port, with room for `backlog` connections
// that nobody accepts: a server that takes connections and never answers. The caller
// closes it with closeSocket.
[[nodiscard]] Result<LoopbackListener> listenOnLoopback(int backlog);

}  // namespace ombrix::platform
