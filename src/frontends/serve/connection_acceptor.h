#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontends/serve/connection.h"
#include "frontends/serve/connection_count.h"
#include "frontends/serve/connection_stream.h"
#include "platform/socket_poll.h"

namespace ombrix::serve {

// Takes the server's connections and keeps every one that has no complete request yet
// (a new one, a kept-alive one between requests, one whose head is still arriving) on
// its own single thread, reading heads as they come, so that only a connection with a
// whole request head takes a worker. A head past its size limits is refused here (431).
//
// At most `maxConnections` are open at once, waiting or served, and at most `maxPerPeer`
// from one address. A new connection past either limit closes one that waits here, in
// this order: one refused already, the one whose head has been arriving longest, the one
// that has waited longest without sending anything (from the same address when it is
// that address's limit that is reached). A waiting connection whose bytes have come
// meanwhile is read first, and served when its head is whole. Past the limits, and with
// none waiting, the new connection is closed. So a crowd of heads sent a byte at a time
// (slowloris), or of silent connections, gives way to a request that comes whole, even
// from the same address: that one is always the newest.
//
// A connection is closed after `idle` without a byte, and when its head is not whole
// `headWait` after its first byte.
//
// Threads: run() on one thread; giveBack() from the workers.
class ConnectionAcceptor {
 public:
  struct Limits {
    std::size_t maxConnections;
    std::size_t maxPerPeer;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds headWait;
    // After a refused head: how long and how much of what still comes is read and
    // dropped, so that the peer gets the answer rather than a reset.
    std::chrono::milliseconds drainWait;
    std::size_t drainBytes;
    ConnectionStream::Limits stream;  // of each connection's stream
  };
  // Gets each connection whose request head is whole, on the acceptor's thread: it
  // hands it on and returns at once.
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

  // A served connection waits for its next request (its stream says how much of it has
  // come already); once run() has ended it is closed.
  void giveBack(std::unique_ptr<Connection> connection);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stage {
    kIdle,     // nothing of a request yet
    kHead,     // a head is arriving
    kRefused,  // answered 431; what still comes is dropped
  };
  struct Waiting {
    std::unique_ptr<Connection> connection;
    Stage stage;
    Clock::time_point since;  // when the stage began
    Clock::time_point until;  // when it is closed
    std::size_t drained = 0;
  };
  using Position = std::list<Waiting>::iterator;

  // Takes what the listening socket has queued, up to a batch; false when it failed.
  bool acceptQueued(Clock::time_point now);
  void admit(socket_t socket, Clock::time_point now);
  // Whether a connection from `peer` may open now, after closing one that waits if need
  // be.
  bool makeRoom(const std::string& peer, Clock::time_point now);
  // The connection to close first, among those from `peer` when it is set.
  Position firstToClose(const std::string* peer);
  static int closingRank(Stage stage);
  // Reads what `at` has to read; hands it on, refuses it or closes it as its head says.
  void advance(Position at, Clock::time_point now);
  void place(std::unique_ptr<Connection> connection, Clock::time_point now);
  void refuse(Position at, Clock::time_point now);
  void takeGivenBack(Clock::time_point now);
  void closeExpired(Clock::time_point now);
  void noteDropped(Clock::time_point now);
  void noteRefused(Clock::time_point now);

  const socket_t listener_;
  const Limits limits_;
  platform::SocketPoll& poll_;
  const std::function<bool()> stopping_;
  ConnectionCount count_;

  // The acceptor's thread only.
  const Ready* ready_ = nullptr;  // while run() runs
  std::list<Waiting> waiting_;
  Clock::time_point pausedUntil_{};  // no accepting before: the descriptors ran out
  std::size_t dropped_ = 0;          // closed for want of room since the last log line
  Clock::time_point lastDropNote_{};
  std::size_t refused_ = 0;  // heads refused since the last log line
  Clock::time_point lastRefusedNote_{};

  std::mutex mutex_;  // guards what follows
  std::vector<std::unique_ptr<Connection>> givenBack_;
  bool ended_ = false;
};

}  // namespace ombrix::serve
