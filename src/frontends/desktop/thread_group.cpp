/*
 * Runs each piece of work on its own thread and keeps the thread object until a later spawn or
 * joinAll has joined it. One mutex covers the list and the closed flag, so a spawn either gets in
 * before the close and is joined, or is refused.
 */
#include "frontends/desktop/thread_group.h"

#include <exception>
#include <system_error>

#include "core/log/logger.h"

namespace ombrix::desktop {

ThreadGroup::ThreadGroup(std::function<void()> onThreadDone)
    : onThreadDone_(std::move(onThreadDone)) {}

ThreadGroup::~ThreadGroup() { joinAll(); }

bool ThreadGroup::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  reapFinishedLocked();
  auto worker = std::make_unique<Worker>();
  Worker* self = worker.get();
  // Counted before the thread starts; a quick worker could otherwise subtract first and wrap the
  // unsigned count below zero.
  running_.fetch_add(1);
  try {
    worker->thread = std::thread([this, self, work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        OLOG("❌ 窗口工作线程异常: {}", e.what());
      } catch (...) {
        OLOG("❌ 窗口工作线程异常: unknown exception");
      }
      self->done.store(true);
      // Lowered before the callback, so a callback that reads running() no longer counts its own
      // worker.
      running_.fetch_sub(1);
      if (onThreadDone_) onThreadDone_();
    });
  } catch (const std::system_error& e) {
    running_.fetch_sub(1);
    OLOG("❌ 无法创建工作线程: {}", e.what());
    return false;
  }
  workers_.push_back(std::move(worker));
  return true;
}

void ThreadGroup::reapFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadGroup::joinAll() {
  std::list<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Taken out under the lock but joined outside it, so a spawn during a long join is refused at
    // once instead of waiting.
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

}  // namespace ombrix::desktop
