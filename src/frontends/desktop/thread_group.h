#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ombrix::desktop {

// Owns the window's worker threads (start-up, one per page call). Every thread is joined
// by the group, never detached; finished threads are reaped as new ones start, so a long
// session of 2-second polls does not pile up thread objects.
class ThreadGroup {
 public:
  // `onThreadDone` runs on each worker as its last step (the window uses it to wake the
  // GTK main loop while it waits for the workers at shutdown).
  explicit ThreadGroup(std::function<void()> onThreadDone = {});
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `work` on a new thread. An exception thrown by it is logged, never escapes.
  // False once joinAll began or when no thread could be started.
  [[nodiscard]] bool spawn(std::function<void()> work);

  // Threads started and not yet finished.
  [[nodiscard]] std::size_t running() const { return running_.load(); }

  // Refuses new work and joins every thread.
  void joinAll();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void reapFinishedLocked();

  const std::function<void()> onThreadDone_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;  // guarded by mutex_
  bool closed_ = false;                          // guarded by mutex_
  std::atomic<std::size_t> running_{0};
};

}  // namespace ombrix::desktop
