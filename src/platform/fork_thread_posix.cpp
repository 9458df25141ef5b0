#include "platform/fork_thread_posix.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ombrix::platform {

namespace {

struct ForkRequest {
  void (*inChild)(const void*);
  const void* arg;
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

// The thread that forks. It is joined when static objects go at exit; a fork asked for
// after that (or when the thread could not be made) runs on the caller's thread.
class ForkThread {
 public:
  ForkThread() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      closed_ = true;
    }
  }
  ~ForkThread() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ForkThread(const ForkThread&) = delete;
  ForkThread& operator=(const ForkThread&) = delete;

  pid_t fork(void (*inChild)(const void*), const void* arg) {
    ForkRequest request{inChild, arg};
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      return forkHere(request);
    }
    queue_.push_back(&request);
    wake_.notify_all();
    done_.wait(lock, [&] { return request.done; });
    errno = request.error;
    return request.pid;
  }

 private:
  static pid_t forkHere(ForkRequest& request) {
    pid_t pid = ::fork();
    if (pid == 0) request.inChild(request.arg);
    return pid;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed, nothing left to fork
      ForkRequest* request = queue_.front();
      queue_.pop_front();
      // Not under the lock: the child starts with a copy of this thread only, and must
      // not find a mutex held by nobody.
      lock.unlock();
      pid_t pid = forkHere(*request);
      int error = errno;
      lock.lock();
      request->pid = pid;
      request->error = error;
      request->done = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<ForkRequest*> queue_;
  bool closed_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace

pid_t forkOnLastingThread(void (*inChild)(const void* arg), const void* arg) {
  static ForkThread thread;
  return thread.fork(inChild, arg);
}

}  // namespace ombrix::platform
