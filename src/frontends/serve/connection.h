#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "frontends/serve/connection_stream.h"

namespace ombrix::serve {

// One accepted connection of the server: its socket, closed when the object goes, and
// the stream that reads it (with what it has read ahead). Held by the acceptor while it
// waits for bytes and by a worker while a request is served, never by both.
class Connection {
 public:
  // `open` counts the connections alive; it must outlive this object.
  Connection(socket_t socket, ConnectionStream::Limits limits, std::function<bool()> stopping,
             std::atomic<std::size_t>& open);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] socket_t socket() const { return socket_; }
  [[nodiscard]] ConnectionStream& stream() { return stream_; }

  // Requests answered on it so far.
  std::size_t requestsServed = 0;
  // Closes it after what the peer still sends has been read and dropped (a refused
  // body), for at most `maxWait` and `maxBytes`; otherwise it is closed at once.
  void drainOnClose(std::chrono::milliseconds maxWait, std::size_t maxBytes);

 private:
  socket_t socket_;
  ConnectionStream stream_;
  std::atomic<std::size_t>& open_;
  bool drain_ = false;
  std::chrono::milliseconds drainWait_{0};
  std::size_t drainBytes_ = 0;
};

}  // namespace ombrix::serve
