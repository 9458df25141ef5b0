#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ombrix::test {

namespace {

int bindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

SilentServer::SilentServer() {
  fd_ = bindLoopback(port_);
  if (::listen(fd_, 64) != 0) throw std::runtime_error("listen");
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) ::close(fd_);
}

int closedPort() {
  int port = 0;
  int fd = bindLoopback(port);
  ::close(fd);  // nothing listens there now
  return port;
}

}  // namespace ombrix::test
