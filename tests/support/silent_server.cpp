/*
 * Holds a listening loopback socket that it never accepts from, and finds a refusing port by
 * opening a listener, closing it and handing back the number it had.
 */
#include "support/silent_server.h"

#include <stdexcept>

#include "platform/loopback_listener.h"

namespace ombrix::test {

SilentServer::SilentServer() {
  auto listener = platform::listenOnLoopback(64);
  if (!listener) throw std::runtime_error(listener.error().message());
  socket_ = listener->socket;
  port_ = listener->port;
}

SilentServer::~SilentServer() {
  if (socket_ >= 0) platform::closeSocket(socket_);
}

int closedPort() {
  auto listener = platform::listenOnLoopback(1);
  if (!listener) throw std::runtime_error(listener.error().message());
  platform::closeSocket(listener->socket);  // nothing listens there now
  return listener->port;
}

}  // namespace ombrix::test
