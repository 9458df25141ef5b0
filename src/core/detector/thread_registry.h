#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ombrix {

// Owns the detector's background threads: every thread started here is joined here,
// either by reap() once it has finished or by joinAll() at teardown. A thread's body
// never lets an exception out: it is logged with the thread's name and the thread ends.
class ThreadRegistry {
 public:
  ThreadRegistry() = default;
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;
  ~ThreadRegistry();

  // Starts `body` on a new thread. False (and a log line) when no thread could be made.
  [[nodiscard]] bool spawn(std::string name, std::function<void()> body);

  // Joins the threads that have finished. Never call it from a registered thread.
  void reap();

  // Joins every thread, also those started while it waits. Callers make sure that the
  // threads are on their way out (cancelled), or this blocks until they are.
  void joinAll();

  // Threads started and not yet joined.
  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  mutable std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace ombrix
