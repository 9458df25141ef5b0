#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "frontends/serve/connection_count.h"
#include "frontends/serve/connection_stream.h"

namespace ombrix::serve {

// One accepted connection of the server: its socket, closed when the object goes, and
// the stream that reads it (with what it has read ahead). Held by the acceptor while it
// waits for bytes and by a worker while a request is served, never by both.
class Connection {
 public:
  // `count` counts it while it is open under `peer` (its address); it must outlive this
  // object.
  Connection(socket_t socket, std::string peer, ConnectionStream::Limits limits, std::function<bool()> stopping,
             ConnectionCount& count);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] socket_t socket() const { return socket_; }
  [[nodiscard]] const std::string& peer() const { return peer_; }
  [[nodiscard]] ConnectionStream& stream() { return stream_; }

  // Requests answered on it so far.
  std::size_t requestsServed = 0;
  // Closes it after what the peer still sends has been read and dropped (a refused
  // body), for at most `maxWait` and `maxBytes`; otherwise it is closed at once.
  void drainOnClose(std::chrono::milliseconds maxWait, std::size_t maxBytes);

 private:
  socket_t socket_;
  std::string peer_;
  ConnectionStream stream_;
  ConnectionCount& count_;
  bool drain_ = false;
  std::chrono::milliseconds drainWait_{0};
  std::size_t drainBytes_ = 0;
};

}  // namespace ombrix::serve
