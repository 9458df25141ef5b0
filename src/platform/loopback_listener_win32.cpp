/*
 * Opens a TCP listener on the loopback address through Winsock, letting the system pick the port
 * and reading it back.
 */
#include "platform/loopback_listener.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/winsock_win32.h"

namespace ombrix::platform {

Result<LoopbackListener> listenOnLoopback(int backlog) {
  // Winsock must be started before the first socket call, or that call fails.
  if (!ensureWinsock()) return Error("loopback listener: Winsock is not available");
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Error("socket: error " + std::to_string(::WSAGetLastError()));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // Port 0 in addr makes bind choose a free one. The chain stops at the first failure, so the
  // error read below belongs to that call.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error error("loopback listener: error " + std::to_string(::WSAGetLastError()));
    ::closesocket(s);
    return error;
  }
  // The port arrives in network byte order: 8080 would read as 36895 on a little-endian machine
  // without ntohs.
  return LoopbackListener{static_cast<SocketHandle>(s), ntohs(addr.sin_port)};
}

}  // namespace ombrix::platform
