#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/socket_io.h"

namespace ombrix::platform {

// Waits on many sockets at once until one has something to read (bytes, an end or an
// error), so that a server can keep the connections that have sent nothing on one
// thread instead of a thread each. wait() on one thread; wake() from any.
class SocketPoll {
 public:
  SocketPoll();
  ~SocketPoll();
  SocketPoll(const SocketPoll&) = delete;
  SocketPoll& operator=(const SocketPoll&) = delete;

  // The positions in `sockets` that can be read without blocking; empty when `timeout`
  // passed or wake() was called first (the caller looks again at why it waits).
  [[nodiscard]] std::vector<std::size_t> wait(const std::vector<SocketHandle>& sockets,
                                              std::chrono::milliseconds timeout);

  // Ends the wait in progress, or the next one when none is.
  void wake() const;

 private:
  // The two ends of what wake() writes into and wait() watches: a pipe here, a
  // connected pair of loopback sockets on Windows (where only sockets can be polled).
  SocketHandle wakeRead_ = -1;
  SocketHandle wakeWrite_ = -1;
};

}  // namespace ombrix::platform
