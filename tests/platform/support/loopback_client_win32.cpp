/*
 * Connects a blocking Winsock stream socket to loopback and hands it to the caller, or reports a
 * failed step as -1.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include <cstdint>

#include "platform/support/loopback_client.h"
#include "platform/winsock_win32.h"

namespace ombrix::test {

platform::SocketHandle connectToLoopback(int port) {
  // Winsock calls fail until the library has been started in this process.
  if (!platform::ensureWinsock()) return -1;
  // Not inheritable, so a child process cannot keep the connection open.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return -1;
  }
  return static_cast<platform::SocketHandle>(s);
}

}  // namespace ombrix::test
