#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

#include "frontends/serve/connection_stream.h"

namespace ombrix::serve {

// The HTTP server with a connection loop of its own, so that no connection can hold a
// thread for long without doing its part: a request's head must arrive within a time
// limit, an idle connection ends after the keep-alive time, and a handler can end its
// connection after the answer (a refused request whose body was never read). Each
// connection runs on one thread (ConnectionThreads) from accept to close.
class BoundedServer final : public httplib::Server {
 public:
  struct Limits {
    ConnectionStream::Limits stream;
    std::chrono::milliseconds keepAlive;  // idle time before and between requests
    std::size_t maxConnections;           // connections served at the same time
    std::chrono::milliseconds drainWait;  // after an answer that left a body unread:
    std::size_t drainBytes;               // how long and how much of it to read and drop
  };

  explicit BoundedServer(Limits limits);

 private:
  // Called by the library on its task queue for each accepted connection.
  bool process_and_close_socket(socket_t socket) override;

  const Limits limits_;
};

// From a route handler: the connection ends once this answer is sent, and the answer
// says so ("Connection: close").
void closeConnectionAfterAnswer(httplib::Response& res);

}  // namespace ombrix::serve
