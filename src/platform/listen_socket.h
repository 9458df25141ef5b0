#pragma once

#include "core/error.h"
#include "platform/socket_io.h"

namespace ombrix::platform {

// A bound, listening socket made ready for an accept loop driven by readiness: accept
// no longer blocks, and the queue of connections not yet accepted is as long as the
// system allows, so that a burst of connections is taken and sorted by the server
// rather than dropped by the system before the server sees it. Windows keeps the queue
// length given when the socket began listening: there the server must ask for it then.
[[nodiscard]] Status prepareListener(SocketHandle listener);

struct Accepted {
  enum class Kind {
    kConnection,        // `socket` is the new connection
    kNone,              // no connection waits
    kOutOfDescriptors,  // the process or the system has no descriptor left for it
    kFailed,            // the listening socket is unusable
  };
  Kind kind = Kind::kNone;
  SocketHandle socket = -1;
};

// Takes one waiting connection. The connection blocks like a plain socket and is closed
// on exec, so that children never inherit it.
[[nodiscard]] Accepted acceptConnection(SocketHandle listener);

}  // namespace ombrix::platform
