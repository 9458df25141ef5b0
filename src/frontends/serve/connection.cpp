/*
 * Ties a socket's lifetime to its entry in the shared count: construction adds the peer,
 * destruction closes the socket first and uncounts it afterwards.
 */
#include "frontends/serve/connection.h"

#include "platform/socket_io.h"

namespace ombrix::serve {

Connection::Connection(socket_t socket, std::string peer, ConnectionStream::Limits limits,
                       std::function<bool()> stopping, ConnectionCount& count)
    : socket_(socket), peer_(std::move(peer)), stream_(socket, limits, std::move(stopping)), count_(count) {
  // If building a member throws, nothing has been counted and the destructor does not run.
  count_.add(peer_);
}

Connection::~Connection() {
  if (drain_) {
    platform::closeSocketAfterDraining(socket_, drainWait_, drainBytes_);
  } else {
    platform::closeSocket(socket_);
  }
  count_.remove(peer_);
}

void Connection::drainOnClose(std::chrono::milliseconds maxWait, std::size_t maxBytes) {
  drain_ = true;
  drainWait_ = maxWait;
  drainBytes_ = maxBytes;
}

}  // namespace ombrix::serve
