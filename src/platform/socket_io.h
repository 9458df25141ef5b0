#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ombrix::platform {

// Plain calls on a connected stream socket the caller owns (a file descriptor here, a
// SOCKET on Windows), for servers that run their own connection loop.
using SocketHandle = std::intptr_t;

enum class SocketWait {
  kReady,    // a read (or a write) would not block; for reading, also an end or an error
  kTimeout,
  kFailed,
};

[[nodiscard]] SocketWait waitReadable(SocketHandle socket, std::chrono::milliseconds timeout);
[[nodiscard]] SocketWait waitWritable(SocketHandle socket, std::chrono::milliseconds timeout);

// Bytes read, 0 when the peer has closed, -1 on an error.
[[nodiscard]] std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size);

// Bytes written, -1 on an error; a peer that has gone gives an error, never SIGPIPE.
[[nodiscard]] std::ptrdiff_t sendSome(SocketHandle socket, const char* data, std::size_t size);

// The address and port of the peer (or of this end); false when they cannot be read.
bool peerAddress(SocketHandle socket, std::string& ip, int& port);
bool localAddress(SocketHandle socket, std::string& ip, int& port);

// Ends the sending direction (the peer reads an end after what was sent); reading goes on.
void endSending(SocketHandle socket);

// Ends both directions and closes the socket.
void closeSocket(SocketHandle socket);

// Closes the socket with a reset instead of an orderly end, as a peer that cuts a
// connection off does.
void resetConnection(SocketHandle socket);

// Whether `code`, an error of a socket call as the system reports it (errno here,
// WSAGetLastError on Windows: what libcurl gives as the OS error), says the peer reset
// the connection.
[[nodiscard]] bool isConnectionReset(long code);

// Closes a socket whose peer may still be sending what nobody will read (a refused
// body): sending ends first, then what arrives is read and dropped until the peer stops,
// `maxBytes` or `maxWait` is reached. Closing with unread data would reset the
// connection, and the peer could lose the answer already sent.
void closeSocketAfterDraining(SocketHandle socket, std::chrono::milliseconds maxWait, std::size_t maxBytes);

}  // namespace ombrix::platform
