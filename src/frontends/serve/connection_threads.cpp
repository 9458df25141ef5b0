#include "frontends/serve/connection_threads.h"

#include <algorithm>
#include <exception>

#include "core/log/logger.h"

namespace ombrix::serve {

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  joinFinishedLocked();
  waiting_.push_back(std::move(fn));
  if (running_ >= maxThreads_) return;  // a running thread takes it when its connection ends
  try {
    threads_.emplace_back([this] { run(); });
    ++running_;
  } catch (const std::exception& e) {
    // The connection waits for a thread that is running already.
    OLOG("❌ 无法创建连接线程: {}", e.what());
  }
}

void ConnectionThreads::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --running_;
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      fn = std::move(waiting_.front());
      waiting_.pop_front();
    }
    fn();  // the library's connection handler, which catches what its handlers throw
  }
}

void ConnectionThreads::joinFinishedLocked() {
  // A finished thread has nothing left to do but return, so joining it here is brief.
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();
    threads_.erase(it);
  }
  finished_.clear();
}

void ConnectionThreads::shutdown() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
    finished_.clear();
  }
  for (auto& t : threads) t.join();
}

}  // namespace ombrix::serve
