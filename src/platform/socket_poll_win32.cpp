#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/socket_poll.h"
#include "platform/winsock_win32.h"

namespace ombrix::platform {

namespace {

SOCKET asSocket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Owns a socket until released.
class SocketOwner {
 public:
  explicit SocketOwner(SOCKET socket) : socket_(socket) {}
  ~SocketOwner() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;

  [[nodiscard]] SOCKET get() const { return socket_; }
  [[nodiscard]] SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

 private:
  SOCKET socket_;
};

SOCKET newSocket() {
  // Not inheritable from the start: children never hold our wake-up open.
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

SocketPoll::SocketPoll() {
  // WSAPoll takes sockets only, so the wake-up is a connected pair on loopback: wake()
  // writes into one end, wait() watches the other.
  if (!ensureWinsock()) return;
  SocketOwner listener(newSocket());
  if (listener.get() == INVALID_SOCKET) return;
  // No one else may take over the port while the pair is being connected.
  BOOL exclusive = TRUE;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 4) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  SocketOwner writer(newSocket());
  if (writer.get() == INVALID_SOCKET ||
      ::connect(writer.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return;
  }
  sockaddr_in writerAddr{};
  len = sizeof writerAddr;
  if (::getsockname(writer.get(), reinterpret_cast<sockaddr*>(&writerAddr), &len) != 0) return;
  // Another local program could connect first; only our own writer is taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    sockaddr_in peer{};
    len = sizeof peer;
    SocketOwner reader(::accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len));
    if (reader.get() == INVALID_SOCKET) return;
    if (!sameAddress(peer, writerAddr)) continue;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(reader.get()), HANDLE_FLAG_INHERIT, 0);
    // Non-blocking on both ends: wake() never blocks however often it is called, and the
    // drain after a wake-up stops at an empty socket. No delay for the one-byte writes.
    u_long nonBlocking = 1;
    BOOL noDelay = TRUE;
    ::ioctlsocket(reader.get(), FIONBIO, &nonBlocking);
    ::ioctlsocket(writer.get(), FIONBIO, &nonBlocking);
    ::setsockopt(writer.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
    wakeRead_ = static_cast<SocketHandle>(reader.release());
    wakeWrite_ = static_cast<SocketHandle>(writer.release());
    return;
  }
}

SocketPoll::~SocketPoll() {
  if (wakeRead_ != -1) ::closesocket(asSocket(wakeRead_));
  if (wakeWrite_ != -1) ::closesocket(asSocket(wakeWrite_));
}

std::vector<std::size_t> SocketPoll::wait(const std::vector<SocketHandle>& sockets,
                                          std::chrono::milliseconds timeout) {
  std::vector<std::size_t> ready;
  const int ms = timeout.count() < 0 ? 0 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
  const bool withWake = wakeRead_ != -1;
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size() + 1);
  if (withWake) fds.push_back({asSocket(wakeRead_), POLLRDNORM, 0});
  for (SocketHandle s : sockets) fds.push_back({asSocket(s), POLLRDNORM, 0});
  if (fds.empty() || !ensureWinsock()) {
    // WSAPoll refuses an empty set; the caller still expects the wait.
    ::Sleep(static_cast<DWORD>(ms));
    return ready;
  }
  int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
  // A failure or a timeout: nothing is ready, the caller looks again.
  if (n <= 0) return ready;
  if (withWake && fds[0].revents != 0) {
    char buf[64];
    while (::recv(asSocket(wakeRead_), buf, sizeof buf, 0) > 0) {
    }
    return ready;
  }
  const std::size_t first = withWake ? 1 : 0;
  for (std::size_t i = first; i < fds.size(); ++i) {
    // A hang-up or an error counts as readable: the read reports it.
    if (fds[i].revents != 0) ready.push_back(i - first);
  }
  return ready;
}

void SocketPoll::wake() const {
  if (wakeWrite_ == -1) return;
  char byte = 1;
  // A full buffer already wakes the waiter, so a failed send loses nothing.
  (void)::send(asSocket(wakeWrite_), &byte, 1, 0);
}

}  // namespace ombrix::platform
