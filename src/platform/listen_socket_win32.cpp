#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include <string>

#include "platform/listen_socket.h"
#include "platform/windows_error_win32.h"
#include "platform/winsock_win32.h"

namespace ombrix::platform {

namespace {

SOCKET asSocket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

Status prepareListener(SocketHandle listener) {
  if (!ensureWinsock()) return Error("WSAStartup failed");
  u_long nonBlocking = 1;
  if (::ioctlsocket(asSocket(listener), FIONBIO, &nonBlocking) != 0) {
    return Error("ioctlsocket(FIONBIO): " +
                 windowsErrorText(static_cast<unsigned long>(::WSAGetLastError())));
  }
  // Windows keeps the queue length of the first listen() (it succeeds again without
  // changing it), so the length asked for when the socket began listening is the one
  // that counts here; this call only confirms that the socket listens.
  if (::listen(asSocket(listener), SOMAXCONN) != 0) {
    return Error("listen: " + windowsErrorText(static_cast<unsigned long>(::WSAGetLastError())));
  }
  return std::nullopt;
}

Accepted acceptConnection(SocketHandle listener) {
  if (!ensureWinsock()) return {Accepted::Kind::kFailed, -1};
  for (;;) {
    SOCKET connection = ::accept(asSocket(listener), nullptr, nullptr);
    if (connection != INVALID_SOCKET) {
      // A connection inherits the listener's non-blocking mode; it must block like a
      // plain socket. Not inheritable, so that children never hold it open.
      u_long blocking = 0;
      ::ioctlsocket(connection, FIONBIO, &blocking);
      ::SetHandleInformation(reinterpret_cast<HANDLE>(connection), HANDLE_FLAG_INHERIT, 0);
      return {Accepted::Kind::kConnection, static_cast<SocketHandle>(connection)};
    }
    switch (::WSAGetLastError()) {
      case WSAEINTR:
        continue;
      case WSAEWOULDBLOCK:
        return {Accepted::Kind::kNone, -1};
      // A connection that went before it was taken; others may still wait.
      case WSAECONNRESET:
        continue;
      case WSAEMFILE:
      case WSAENOBUFS:
        return {Accepted::Kind::kOutOfDescriptors, -1};
      default:
        return {Accepted::Kind::kFailed, -1};
    }
  }
}

}  // namespace ombrix::platform
