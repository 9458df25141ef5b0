/*
 * Runs each body on a thread of its own and keeps the thread in a list until it is joined. A flag
 * shared with the thread tells reap() which ones can be joined without a long wait, while
 * joinAll() takes them all. The mutex guards the list but is released before joining, so a thread
 * on its way out can still call spawn().
 */
#include "core/detector/thread_registry.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log/logger.h"

namespace ombrix {

ThreadRegistry::~ThreadRegistry() { joinAll(); }

bool ThreadRegistry::spawn(std::string name, std::function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Held until the entry is listed, so joinAll() cannot miss a thread that is just starting.
  std::lock_guard lock(mutex_);
  try {
    std::thread thread([name = std::move(name), body = std::move(body), finished] {
      try {
        body();
      } catch (const std::exception& e) {
        OLOG("❌ 后台任务 {} 异常结束: {}", name, e.what());
      } catch (...) {
        OLOG("❌ 后台任务 {} 异常结束", name);
      }
      finished->store(true);
    });
    entries_.push_back({std::move(thread), std::move(finished)});
    return true;
  } catch (const std::system_error& e) {
    OLOG("❌ 无法启动后台任务: {}", e.what());
    return false;
  }
}

void ThreadRegistry::reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->finished->load()) {
        done.push_back(std::move(it->thread));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: a finished thread is only returning, but spawn() must not wait.
  for (std::thread& t : done) t.join();
}

void ThreadRegistry::joinAll() {
  // A thread being joined may have started another, so this repeats until the list is found empty.
  for (;;) {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(entries_);
    }
    if (all.empty()) return;
    for (Entry& e : all) {
      if (e.thread.joinable()) e.thread.join();
    }
  }
}

std::size_t ThreadRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace ombrix
