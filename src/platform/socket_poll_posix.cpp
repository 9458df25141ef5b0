#include "platform/socket_poll.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ombrix::platform {

SocketPoll::SocketPoll() {
  int fds[2];
  // Non-blocking on both ends: wake() never blocks however often it is called, and the
  // drain after a wake-up stops at an empty pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

SocketPoll::~SocketPoll() {
  if (wakeRead_ >= 0) ::close(static_cast<int>(wakeRead_));
  if (wakeWrite_ >= 0) ::close(static_cast<int>(wakeWrite_));
}

std::vector<std::size_t> SocketPoll::wait(const std::vector<SocketHandle>& sockets,
                                         std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size() + 1);
  fds.push_back({static_cast<int>(wakeRead_), POLLIN, 0});
  for (SocketHandle s : sockets) fds.push_back({static_cast<int>(s), POLLIN, 0});
  int ms = timeout.count() < 0 ? 0 : static_cast<int>(timeout.count());
  int n = ::poll(fds.data(), fds.size(), ms);
  std::vector<std::size_t> ready;
  // EINTR, a failure or a timeout: nothing is ready, the caller looks again.
  if (n <= 0) return ready;
  if (fds[0].revents != 0) {
    char buf[64];
    while (::read(static_cast<int>(wakeRead_), buf, sizeof buf) > 0) {
    }
    return ready;
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    // A hang-up or an error counts as readable: the read reports it.
    if (fds[i].revents != 0) ready.push_back(i - 1);
  }
  return ready;
}

void SocketPoll::wake() const {
  if (wakeWrite_ < 0) return;
  char byte = 1;
  // A full pipe already wakes the waiter, so a failed write loses nothing.
  while (::write(static_cast<int>(wakeWrite_), &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace ombrix::platform
