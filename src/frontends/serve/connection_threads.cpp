#include "frontends/serve/connection_threads.h"

#include <algorithm>
#include <exception>

#include "core/log/logger.h"

namespace ombrix::serve {

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;  // closed here
  joinFinishedLocked();
  waiting_.push_back(std::move(connection));
  if (running_ >= maxThreads_) return;  // a running thread takes it when its connection is done
  try {
    threads_.emplace_back([this] { run(); });
    ++running_;
  } catch (const std::exception& e) {
    // The connection waits for a thread that is running already, or is closed when
    // none runs.
    OLOG("❌ 无法创建连接线程: {}", e.what());
    if (running_ == 0) waiting_.pop_back();
  }
}

void ConnectionThreads::run() {
  for (;;) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty() || shutDown_) {
        --running_;
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      connection = std::move(waiting_.front());
      waiting_.pop_front();
    }
    serve_(std::move(connection));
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
  std::deque<std::unique_ptr<Connection>> unserved;
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    threads.swap(threads_);
    unserved.swap(waiting_);
    finished_.clear();
  }
  unserved.clear();
  for (auto& t : threads) t.join();
}

}  // namespace ombrix::serve
