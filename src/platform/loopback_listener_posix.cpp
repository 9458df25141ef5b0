/*
 * Opens a TCP listener on the loopback address at a port the kernel picks, and reports that port.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrix::platform {

Result<LoopbackListener> listenOnLoopback(int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, which asks bind for a free port; getsockname then puts the chosen one
  // into addr.
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Built before close, which may change errno.
    Error error(std::string("loopback listener: ") + std::strerror(errno));
    ::close(fd);
    return error;
  }
  return LoopbackListener{fd, ntohs(addr.sin_port)};
}

}  // namespace ombrix::platform
