#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/utils/cancel_token.h"

namespace ombrix {

// Runs the rewrites of finished recordings one at a time, in the order they came, on one
// thread of its own: several at once would compete with the recordings for the disk and
// need the room of all their outputs together. The thread is made with the first job.
class RewriteQueue {
 public:
  // A job gets the queue's closing token: cancelled, it abandons its work and ends.
  using Job = std::function<void(const utils::CancelToken& closing)>;

  RewriteQueue() = default;
  ~RewriteQueue();  // close()
  RewriteQueue(const RewriteQueue&) = delete;
  RewriteQueue& operator=(const RewriteQueue&) = delete;

  // Queues `job`. Once closed, or when no thread can be made, it runs at once on the
  // caller's thread instead (with the closing token as it is), so that it always runs.
  void submit(Job job);

  // Cancels the closing token: the running job abandons its work, the waiting ones and
  // those still to come run with it cancelled. Returns at once.
  void abandon();

  // abandon(), then waits until every job has run and the thread has ended.
  void close();

 private:
  void run();

  utils::CancelToken closing_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace ombrix
