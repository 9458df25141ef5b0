#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "frontends/serve/connection.h"
#include "frontends/serve/connection_acceptor.h"
#include "frontends/serve/connection_stream.h"
#include "platform/socket_poll.h"

namespace ombrix::serve {

// The HTTP server with a connection loop of its own, so that no connection holds a
// descriptor, a thread or much memory for long without doing its part: at most
// `maxConnections` are open at once and `maxPerPeer` from one address; a connection
// without a whole request head (before its first request, between requests, or while
// its head arrives) waits on the acceptor's one thread, which reads the heads; a head
// must be whole within a time limit and within its size limits (else 431); a connection
// that sends nothing is closed after the keep-alive time; a handler can end its
// connection after the answer (a refused request whose body was never read). Each
// request is served on one of at most `maxWorkers` threads (ConnectionThreads).
//
// The library's own handling of Range headers is bypassed (see ConnectionStream): a
// route that serves ranges reads the Range header and answers it itself.
//
// Bind with the library's bind_to_port() or bind_to_any_port(), then serve(); the
// library's own listen loop is not used.
class BoundedServer final : public httplib::Server {
 public:
  struct Limits {
    ConnectionStream::Limits stream;
    std::chrono::milliseconds keepAlive;  // idle time before and between requests
    std::chrono::milliseconds headWait;   // from a head's first byte to its end
    std::size_t maxConnections;           // connections open at the same time
    std::size_t maxPerPeer;               // of them from one address
    std::size_t maxWorkers;               // requests served at the same time
    std::chrono::milliseconds drainWait;  // after an answer that left a body unread:
    std::size_t drainBytes;               // how long and how much of it to read and drop
  };

  explicit BoundedServer(Limits limits);

  // Serves on the calling thread until stop(), then closes every connection and joins
  // every thread it started; false when serving failed (nothing was bound, or the
  // listening socket broke).
  bool serve();

  // Makes serve() return soon; from any thread, also before serve() began.
  void stop();

 private:
  // The library's loop, which would hold a thread per idle connection.
  using httplib::Server::listen;
  using httplib::Server::listen_after_bind;

  // On a worker: answers the requests `connection` holds, then hands it back to the
  // acceptor to wait for the next one, or closes it.
  void serveRequests(std::unique_ptr<Connection> connection, ConnectionAcceptor& acceptor);

  const Limits limits_;
  std::atomic<bool> stopping_{false};
  platform::SocketPoll poll_;
};

// From a route handler: the connection ends once this answer is sent, and the answer
// says so ("Connection: close").
void closeConnectionAfterAnswer(httplib::Response& res);

// From a content provider, around one piece of an answer (an event of a stream): the
// piece must be sent within `limit`, however slowly the peer reads; past it the write
// fails and the answer ends. Each single wait to send keeps its own limit besides.
class AnswerWriteDeadline {
 public:
  explicit AnswerWriteDeadline(std::chrono::milliseconds limit);
  ~AnswerWriteDeadline();
  AnswerWriteDeadline(const AnswerWriteDeadline&) = delete;
  AnswerWriteDeadline& operator=(const AnswerWriteDeadline&) = delete;
};

}  // namespace ombrix::serve
