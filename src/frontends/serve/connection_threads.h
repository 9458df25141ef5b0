#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frontends/serve/connection.h"

namespace ombrix::serve {

// The server's workers: each connection with a request in it is served on a thread of
// its own, up to `maxThreads` at a time (later ones wait for one to be done). A held
// connection (an event stream, a slow peer) therefore never takes the thread another
// request needs. Threads end when no connection waits and are joined: finished ones when
// the next connection comes, the rest by shutdown().
class ConnectionThreads final {
 public:
  using Serve = std::function<void(std::unique_ptr<Connection>)>;

  // `serve` runs on the workers; it must not throw.
  ConnectionThreads(std::size_t maxThreads, Serve serve) : maxThreads_(maxThreads), serve_(std::move(serve)) {}
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::unique_ptr<Connection> connection);
  // Closes the connections still waiting for a worker and joins every thread.
  void shutdown();

 private:
  void run();
  void joinFinishedLocked();

  const std::size_t maxThreads_;
  const Serve serve_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Connection>> waiting_;  // guarded by mutex_
  std::list<std::thread> threads_;                   // guarded by mutex_
  std::vector<std::thread::id> finished_;            // guarded by mutex_
  std::size_t running_ = 0;                          // guarded by mutex_
  bool shutDown_ = false;                            // guarded by mutex_
};

}  // namespace ombrix::serve
