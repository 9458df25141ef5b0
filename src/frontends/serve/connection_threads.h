#pragma once

#include <httplib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrix::serve {

// The HTTP server's task queue: each connection gets a thread of its own, up to
// `maxThreads` at a time (later connections wait for one to end). A held connection (an
// event stream, a slow peer) therefore never takes the thread another request needs.
// Threads end when no connection waits and are joined: finished ones when the next
// connection comes, the rest by shutdown().
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t maxThreads) : maxThreads_(maxThreads) {}
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Lets the waiting connections run, then joins every thread.
  void shutdown() override;

 private:
  void run();
  void joinFinishedLocked();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;  // guarded by mutex_
  std::list<std::thread> threads_;             // guarded by mutex_
  std::vector<std::thread::id> finished_;      // guarded by mutex_
  std::size_t running_ = 0;                    // guarded by mutex_
};

}  // namespace ombrix::serve
