#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {

// The order in which watch workers that wait to check their streamers go. When the
// request budget is what limits the checks, more workers wait than it serves, and the
// next to go is the one the chooser picks (the check planner: the streamer most likely
// to have gone live unseen, none waiting past the floor). One waiter at a time is let
// through to the budget, so the budget's first-come-first-served queue sees them in the
// chosen order; the pass is given back once the check's first read was granted. Any
// thread; the chooser runs under this object's lock and must not call back into it.
class CheckTurns {
 public:
  using Time = std::chrono::system_clock::time_point;
  struct Waiter {
    std::string id;
    std::optional<Time> lastPass;  // when it last went; none: not yet
  };
  // The index of the waiter to go next (out of range: the first).
  using Chooser = std::function<std::size_t(const std::vector<Waiter>& waiting, Time now)>;

  explicit CheckTurns(Chooser chooser);

  // Let through until released (or destroyed).
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { release(); }
    [[nodiscard]] explicit operator bool() const { return owner_ != nullptr; }
    void release();

   private:
    friend class CheckTurns;
    explicit Pass(CheckTurns* owner) : owner_(owner) {}
    CheckTurns* owner_ = nullptr;
  };

  // Waits until `id` is chosen; an empty pass when `cancel` ended the wait first.
  [[nodiscard]] Pass wait(const std::string& id, const utils::CancelToken& cancel);

 private:
  void giveBack();

  Chooser chooser_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> waiting_;  // in arrival order
  std::map<std::string, Time> lastPass_;
  std::optional<std::string> chosen_;  // chosen to go next, not yet gone
  bool passOut_ = false;
};

}  // namespace ombrix::scheduler
