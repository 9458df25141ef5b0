#include "core/utils/cancel_token.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ombrix::utils {

struct CancelToken::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextId = 1;
  // The callback being run by cancel(), so that unregistering it can wait for it.
  std::uint64_t runningId = 0;
  std::thread::id runningThread;
  // A child's link to its parent; unregistered when the child's state goes.
  CancelRegistration fromParent;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken CancelToken::child() const { return makeChild(std::nullopt); }

CancelToken CancelToken::childWithDeadline(Clock::time_point deadline) const {
  return makeChild(deadline);
}

CancelToken CancelToken::childWithTimeout(Clock::duration timeout) const {
  return makeChild(Clock::now() + timeout);
}

CancelToken CancelToken::makeChild(std::optional<Clock::time_point> deadline) const {
  auto state = std::make_shared<State>();
  std::optional<Clock::time_point> inherited = this->deadline();
  if (inherited && (!deadline || *inherited < *deadline)) deadline = inherited;
  state->deadline = deadline;
  // The parent holds only a weak link, so a child that nobody uses any more goes away
  // (and unregisters itself) instead of living as long as the parent.
  std::weak_ptr<State> weak = state;
  CancelRegistration link = onCancel([weak] {
    if (auto child = weak.lock()) CancelToken(std::move(child)).cancel();
  });
  std::lock_guard lock(state->mutex);
  state->fromParent = std::move(link);
  return CancelToken(std::move(state));
}

void CancelToken::cancel() const {
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled) return;
  state_->cancelled = true;
  state_->changed.notify_all();
  // One at a time and outside the lock: a callback may cancel children, register or
  // unregister callbacks of this token, or take locks of its own.
  while (!state_->callbacks.empty()) {
    auto first = state_->callbacks.begin();
    std::uint64_t id = first->first;
    std::function<void()> callback = std::move(first->second);
    state_->callbacks.erase(first);
    state_->runningId = id;
    state_->runningThread = std::this_thread::get_id();
    lock.unlock();
    callback();
    lock.lock();
    state_->runningId = 0;
    state_->changed.notify_all();
  }
}

CancelReason CancelToken::reason() const {
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) return CancelReason::kCancelled;
  if (state_->deadline && Clock::now() >= *state_->deadline) return CancelReason::kDeadline;
  return CancelReason::kNone;
}

std::optional<CancelToken::Clock::time_point> CancelToken::deadline() const {
  std::lock_guard lock(state_->mutex);
  return state_->deadline;
}

bool CancelToken::waitFor(Clock::duration duration) const {
  Clock::time_point until = Clock::now() + duration;
  std::unique_lock lock(state_->mutex);
  if (state_->deadline) until = std::min(until, *state_->deadline);
  state_->changed.wait_until(lock, until, [&] { return state_->cancelled; });
  if (state_->cancelled) return true;
  return state_->deadline && Clock::now() >= *state_->deadline;
}

CancelRegistration CancelToken::onCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(callback));
      return CancelRegistration(state_, id);
    }
  }
  callback();
  return {};
}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { reset(); }

void CancelRegistration::reset() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mutex);
    if (state_->callbacks.erase(id_) == 0) {
      // Already taken by cancel(): wait until it has run, unless this is the thread
      // running it (a callback that drops its own registration).
      state_->changed.wait(lock, [&] {
        return state_->runningId != id_ ||
               state_->runningThread == std::this_thread::get_id();
      });
    }
  }
  state_.reset();
  id_ = 0;
}

}  // namespace ombrix::utils
