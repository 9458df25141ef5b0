/*
 * The Winsock counterpart of the socket calls: waiting, transfer, address lookup and closing.
 * Functions that reach the network first make sure Winsock has started, directly or through a
 * shared helper, and report failure or do nothing if it has not. Sizes and timeouts are cut to
 * what Winsock's int parameters can hold. Errors come back as -1, false or a failed wait, with no
 * error code passed along.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "platform/socket_io.h"
#include "platform/winsock_win32.h"

namespace ombrix::platform {

namespace {

SOCKET asSocket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

SocketWait waitFor(SocketHandle socket, SHORT events, std::chrono::milliseconds timeout) {
  if (!ensureWinsock()) return SocketWait::kFailed;
  WSAPOLLFD p{asSocket(socket), events, 0};
  // A negative timeout polls once without waiting. A long one is capped before the cast:
  // 3000000000 ms becomes 2147483647, about 24.8 days, where a plain cast could turn negative and
  // wait forever.
  int ms = timeout.count() < 0 ? 0 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
  int n = ::WSAPoll(&p, 1, ms);
  if (n < 0) return SocketWait::kFailed;
  if (n == 0) return SocketWait::kTimeout;
  // A hang-up or an error is "ready": the next call reports it.
  return SocketWait::kReady;
}

// On a false return ip and port still hold what the caller put in them, since they are set only
// after the address has been turned into text.
bool endpoint(SocketHandle socket, bool peer, std::string& ip, int& port) {
  if (!ensureWinsock()) return false;
  sockaddr_storage addr{};
  int len = sizeof addr;
  int rc = peer ? ::getpeername(asSocket(socket), reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(asSocket(socket), reinterpret_cast<sockaddr*>(&addr), &len);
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
  return waitFor(socket, POLLRDNORM, timeout);
}

SocketWait waitWritable(SocketHandle socket, std::chrono::milliseconds timeout) {
  return waitFor(socket, POLLWRNORM, timeout);
}

std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  if (!ensureWinsock()) return -1;
  // Winsock takes the length as an int, so a larger buffer is filled only in part; go by the
  // returned count. A result of 0 for a non-empty buffer means the peer has finished sending.
  int n = ::recv(asSocket(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t sendSome(SocketHandle socket, const char* data, std::size_t size) {
  if (!ensureWinsock()) return -1;
  // Windows has no SIGPIPE: a peer that has gone is an error return.
  int n = ::send(asSocket(socket), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool peerAddress(SocketHandle socket, std::string& ip, int& port) { return endpoint(socket, true, ip, port); }

bool localAddress(SocketHandle socket, std::string& ip, int& port) {
  return endpoint(socket, false, ip, port);
}

void endSending(SocketHandle socket) {
  if (!ensureWinsock()) return;
  ::shutdown(asSocket(socket), SD_SEND);
}

void closeSocket(SocketHandle socket) {
  if (!ensureWinsock()) return;
  ::shutdown(asSocket(socket), SD_BOTH);
  ::closesocket(asSocket(socket));
}

// There is no shutdown before the close, unlike in closeSocket: it would start an orderly end,
// while this call is meant to drop unsent data and abort.
void resetConnection(SocketHandle socket) {
  if (!ensureWinsock()) return;
  const linger abort{1, 0};  // no lingering: the close sends a reset
  ::setsockopt(asSocket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  ::closesocket(asSocket(socket));
}

// Winsock has its own numbers, so the code must come from WSAGetLastError() or a like source, not
// from errno.
bool isConnectionReset(long code) { return code == WSAECONNRESET; }

void closeSocketAfterDraining(SocketHandle socket, std::chrono::milliseconds maxWait, std::size_t maxBytes) {
  if (!ensureWinsock()) return;
  ::shutdown(asSocket(socket), SD_SEND);
  // The end time is fixed once, before the loop, so a peer that sends a little at a time does not
  // restart the wait.
  auto deadline = std::chrono::steady_clock::now() + maxWait;
  std::size_t drained = 0;
  char buf[16384];
  while (drained < maxBytes) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left counts as 0 and ends the draining. Waiting first keeps
    // the read from blocking past the deadline.
    if (left.count() <= 0 || waitReadable(socket, left) != SocketWait::kReady) break;
    auto n = receiveSome(socket, buf, sizeof buf);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::closesocket(asSocket(socket));
}

}  // namespace ombrix::platform
