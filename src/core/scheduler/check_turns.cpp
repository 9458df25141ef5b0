#include "core/scheduler/check_turns.h"

#include <algorithm>

namespace ombrix::scheduler {

CheckTurns::CheckTurns(Chooser chooser) : chooser_(std::move(chooser)) {}

CheckTurns::Pass& CheckTurns::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void CheckTurns::Pass::release() {
  if (owner_ != nullptr) std::exchange(owner_, nullptr)->giveBack();
}

CheckTurns::Pass CheckTurns::wait(const std::string& id, const utils::CancelToken& cancel) {
  // Cancellation may come from a thread that holds other locks: it only wakes the wait.
  utils::CancelRegistration wake = cancel.onCancel([this] { changed_.notify_all(); });
  std::unique_lock lock(mutex_);
  waiting_.push_back(id);
  for (;;) {
    if (cancel.isCancelled()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), id));
      if (chosen_ == id) chosen_.reset();
      changed_.notify_all();
      return {};
    }
    // One choice per pass, made by whichever waiter finds none made.
    if (!passOut_ && !chosen_) {
      const Time now = std::chrono::system_clock::now();
      std::size_t pick = 0;
      if (waiting_.size() > 1 && chooser_) {
        std::vector<Waiter> waiters;
        waiters.reserve(waiting_.size());
        for (const std::string& w : waiting_) {
          auto last = lastPass_.find(w);
          waiters.push_back({w, last == lastPass_.end() ? std::nullopt : std::optional<Time>(last->second)});
        }
        // A chooser that fails must not leave a waiter behind: the first goes.
        try {
          pick = chooser_(waiters, now);
        } catch (...) {
          pick = 0;
        }
        if (pick >= waiting_.size()) pick = 0;
      }
      chosen_ = waiting_[pick];
      if (*chosen_ != id) changed_.notify_all();
    }
    if (!passOut_ && chosen_ == id) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), id));
      chosen_.reset();
      lastPass_[id] = std::chrono::system_clock::now();
      passOut_ = true;
      return Pass(this);
    }
    changed_.wait_for(lock, std::chrono::milliseconds(200));
  }
}

void CheckTurns::giveBack() {
  {
    std::lock_guard lock(mutex_);
    passOut_ = false;
  }
  changed_.notify_all();
}

}  // namespace ombrix::scheduler
