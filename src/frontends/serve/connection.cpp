/*
 * Ties a socket and a place in the shared count of open connections to one object's lifetime;
 * drainOnClose merely records how the destructor will close.
 */
#include "frontends/serve/connection.h"

#include "platform/socket_io.h"

namespace ombrix::serve {

Connection::Connection(socket_t socket, ConnectionStream::Limits limits, std::function<bool()> stopping,
                       std::atomic<std::size_t>& open)
    : socket_(socket), stream_(socket, limits, std::move(stopping)), open_(open) {
  ++open_;
}

Connection::~Connection() {
  if (drain_) {
    platform::closeSocketAfterDraining(socket_, drainWait_, drainBytes_);
  } else {
    platform::closeSocket(socket_);
  }
  // Given up last, so a place is not counted as free until the close call has returned.
  --open_;
}

void Connection::drainOnClose(std::chrono::milliseconds maxWait, std::size_t maxBytes) {
  drain_ = true;
  drainWait_ = maxWait;
  drainBytes_ = maxBytes;
}

}  // namespace ombrix::serve
