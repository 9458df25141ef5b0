#include "platform/listen_socket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ombrix::platform {

Status prepareListener(SocketHandle listener) {
  int fd = static_cast<int>(listener);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Error(std::string("fcntl(O_NONBLOCK): ") + std::strerror(errno));
  }
  // Listening again only changes the length of the queue (capped by the system).
  if (::listen(fd, SOMAXCONN) != 0) return Error(std::string("listen: ") + std::strerror(errno));
  return std::nullopt;
}

Accepted acceptConnection(SocketHandle listener) {
  for (;;) {
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return {Accepted::Kind::kConnection, fd};
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
#if EAGAIN != EWOULDBLOCK
      case EWOULDBLOCK:
#endif
        return {Accepted::Kind::kNone, -1};
      // A connection that went before it was taken; others may still wait.
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        return {Accepted::Kind::kOutOfDescriptors, -1};
      default:
        return {Accepted::Kind::kFailed, -1};
    }
  }
}

}  // namespace ombrix::platform
