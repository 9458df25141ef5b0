/*
 * Passes jobs from any caller to a single worker thread through a deque guarded by mutex_. The
 * worker sleeps on wake_ and runs jobs with the mutex released, so submit() does not wait for a
 * running job.
 */
#include "core/media/rewrite_queue.h"

#include <exception>
#include <system_error>
#include <utility>

#include "core/log/logger.h"

namespace ombrix {

namespace {

void runGuarded(const RewriteQueue::Job& job, const utils::CancelToken& closing) {
  // An exception that left the worker's thread function would terminate the whole program.
  try {
    job(closing);
  } catch (const std::exception& e) {
    OLOG("❌ 后台任务 转换封装 异常结束: {}", e.what());
  } catch (...) {
    OLOG("❌ 后台任务 转换封装 异常结束");
  }
}

}  // namespace

RewriteQueue::~RewriteQueue() { close(); }

void RewriteQueue::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
          OLOG("❌ 无法启动后台任务: {}", e.what());
        }
      }
      if (thread_.joinable()) {
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return;
      }
    }
  }
  // Reached only when the job was not queued, so it has not been moved from.
  runGuarded(job, closing_);
}

void RewriteQueue::abandon() { closing_.cancel(); }

void RewriteQueue::close() {
  abandon();
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Taken out under the lock but joined after it, since run() needs the mutex to finish the
    // remaining jobs.
    thread = std::move(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
}

void RewriteQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    // Being closed does not end the loop by itself: waiting jobs are still run first.
    if (jobs_.empty()) return;  // closed and done
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    runGuarded(job, closing_);
    lock.lock();
  }
}

}  // namespace ombrix
