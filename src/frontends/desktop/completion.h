#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace ombrix::desktop {

// One value handed from the GTK main thread to one waiting worker. Shared by the tasks
// that may produce it; when the last of them lets go without a value (the window closed
// and the task was dropped), the waiter gets the fallback instead of waiting forever.
template <class T>
class Completion {
 public:
  explicit Completion(T fallback) : fallback_(std::move(fallback)) {}
  ~Completion() { set(std::move(*fallback_)); }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // The first value wins; later ones are ignored. Any thread.
  void set(T value) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    promise_.set_value(std::move(value));
  }

  // Call once, before handing the completion to the producer.
  [[nodiscard]] std::future<T> future() { return promise_.get_future(); }

 private:
  std::mutex mutex_;
  std::promise<T> promise_;
  std::optional<T> fallback_;
  bool done_ = false;
};

}  // namespace ombrix::desktop
