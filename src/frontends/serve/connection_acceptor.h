#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "frontends/serve/connection.h"
#include "frontends/serve/connection_stream.h"
#include "platform/socket_poll.h"

namespace ombrix::serve {

// Takes the server's connections and keeps every one that has nothing to read yet (a
// new one before its first byte, a kept-alive one between requests) on its own single
// thread, so that only a connection with a request in it takes a worker. At most
// `maxConnections` are open at once, waiting or served: past that a new connection
// closes the one that has waited longest without sending anything, or is closed at once
// when none waits (all are being served). A connection that waits longer than `idle` is
// closed.
//
// Threads: run() on one thread; giveBack() from the workers.
class ConnectionAcceptor {
 public:
  struct Limits {
    std::size_t maxConnections;
    std::chrono::milliseconds idle;
    ConnectionStream::Limits stream;  // of each connection's stream
  };
  // Gets each connection that has bytes to read (or has ended), on the acceptor's
  // thread: it hands it on and returns at once.
  using Ready = std::function<void(std::unique_ptr<Connection>)>;

  // `listener` is bound and listening and stays the caller's; `poll` is woken (with
  // `stopping` true) to end run().
  ConnectionAcceptor(socket_t listener, Limits limits, platform::SocketPoll& poll, std::function<bool()> stopping);
  // Closes the connections still waiting. Every connection handed out must be gone.
  ~ConnectionAcceptor();
  ConnectionAcceptor(const ConnectionAcceptor&) = delete;
  ConnectionAcceptor& operator=(const ConnectionAcceptor&) = delete;

  // Accepts and waits until `stopping` says so; false when the listening socket failed.
  bool run(const Ready& ready);

  // A served connection waits for its next request; once run() has ended it is closed.
  void giveBack(std::unique_ptr<Connection> connection);

  // Connections open now, waiting or served.
  [[nodiscard]] std::size_t open() const { return open_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::unique_ptr<Connection> connection;
    Clock::time_point until;
  };

  // Takes what the listening socket has queued, up to a batch; false when it failed.
  bool acceptQueued(Clock::time_point now);
  void admit(socket_t socket, Clock::time_point now);
  void takeGivenBack(Clock::time_point now);
  void closeExpired(Clock::time_point now);
  void noteDropped(Clock::time_point now);

  const socket_t listener_;
  const Limits limits_;
  platform::SocketPoll& poll_;
  const std::function<bool()> stopping_;
  std::atomic<std::size_t> open_{0};

  // The acceptor's thread only.
  const Ready* ready_ = nullptr;  // while run() runs
  std::list<Waiting> waiting_;  // longest waiting first
  Clock::time_point pausedUntil_{};  // no accepting before: the descriptors ran out
  std::size_t dropped_ = 0;          // closed for want of room since the last log line
  Clock::time_point lastDropNote_{};

  std::mutex mutex_;  // guards what follows
  std::vector<std::unique_ptr<Connection>> givenBack_;
  bool ended_ = false;
};

}  // namespace ombrix::serve
