/*
 * Wraps POSIX socket calls for waiting, reading, writing, address lookup and three ways of
 * closing. The two wait functions share one poll helper, and the two address functions share one
 * lookup. Interrupted polls, receives and sends are retried here, so callers do not see EINTR from
 * them. Nothing is kept between calls; a handle is a plain descriptor and must not be used again
 * after a closing function has taken it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_io.h"

namespace ombrix::platform {

namespace {

SocketWait waitFor(SocketHandle socket, short events, std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(socket), events, 0};
  int ms = timeout.count() < 0 ? 0 : static_cast<int>(timeout.count());
  int n;
  do {
    n = ::poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return SocketWait::kFailed;
  if (n == 0) return SocketWait::kTimeout;
  // A hang-up or an error is "ready": the next call reports it.
  return SocketWait::kReady;
}

// Both outputs are written only once the text conversion has worked, so a false return leaves ip
// and port as they were.
bool endpoint(SocketHandle socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int fd = static_cast<int>(socket);
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

}  // namespace

SocketWait waitReadable(SocketHandle socket, std::chrono::milliseconds timeout) {
  return waitFor(socket, POLLIN, timeout);
}

SocketWait waitWritable(SocketHandle socket, std::chrono::milliseconds timeout) {
  return waitFor(socket, POLLOUT, timeout);
}

// Gives the byte count, 0 when the peer has ended its side, or -1 with the reason in errno.
std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(socket), buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::ptrdiff_t sendSome(SocketHandle socket, const char* data, std::size_t size) {
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL a write to a peer that has gone would raise SIGPIPE; with it the call
    // returns -1. The count may be less than size, and the caller sends the rest.
    n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool peerAddress(SocketHandle socket, std::string& ip, int& port) { return endpoint(socket, true, ip, port); }

bool localAddress(SocketHandle socket, std::string& ip, int& port) { return endpoint(socket, false, ip, port); }

void endSending(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_WR); }

void closeSocket(SocketHandle socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
  ::close(static_cast<int>(socket));
}

void resetConnection(SocketHandle socket) {
  const linger abort{1, 0};  // no lingering: the close sends a reset
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(static_cast<int>(socket));
}

bool isConnectionReset(long code) { return code == ECONNRESET; }

// Closing while input is still unread can make TCP send a reset, and the peer may then lose the
// last data sent to it. So sending ends first, and input is read and thrown away before the close.
void closeSocketAfterDraining(SocketHandle socket, std::chrono::milliseconds maxWait, std::size_t maxBytes) {
  int fd = static_cast<int>(socket);
  ::shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + maxWait;
  std::size_t drained = 0;
  char buf[16384];
  // The limit is tested before a read, so it can be passed: with maxBytes 20000, two full reads
  // drain 32768.
  while (drained < maxBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || waitReadable(socket, left) != SocketWait::kReady) break;
    auto n = receiveSome(socket, buf, sizeof buf);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace ombrix::platform
