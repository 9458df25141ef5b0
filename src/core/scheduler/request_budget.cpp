/*
 * Admits a read in steps: wait out any pause, take a place in flight if there is a cap, then take
 * a turn of the pace. Blocked and good reports change the pause state under mutex_, and takeTurn
 * looks at that state again before it grants. The mutex is let go before any wait, log line or
 * listener call, so a waiting read holds up no report.
 */
#include "core/scheduler/request_budget.h"

#include <algorithm>

#include "core/log/logger.h"

namespace ombrix::scheduler {

namespace {

std::int64_t wholeMinutes(std::chrono::milliseconds span) {
  // Rounds whole seconds up: 61 s plus 59 s is 120 s, so 2 minutes, while 300 s stays 5. A zero
  // span still reads as 1.
  return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::minutes>(span + std::chrono::seconds(59)).count());
}

}  // namespace

// With no cap slots_ still gets one place, but acquire never asks it for one while capped_ is
// false.
RequestBudget::RequestBudget(Options options)
    : options_(options), pacer_(options.perSecond), slots_(std::max(1, options.readsInFlight)),
      capped_(options.readsInFlight > 0) {}

void RequestBudget::configure(double perSecond, int readsInFlight) {
  pacer_.setRate(perSecond);
  slots_.setCapacity(readsInFlight);
  std::lock_guard lock(mutex_);
  capped_ = readsInFlight > 0;
}

int RequestBudget::readsInFlight() const {
  std::lock_guard lock(mutex_);
  return capped_ ? slots_.capacity() : 0;
}

bool RequestBudget::waitOutPause(const utils::CancelToken& cancel) {
  for (;;) {
    Clock::time_point until;
    {
      std::lock_guard lock(mutex_);
      until = pausedUntil_;
    }
    Clock::time_point now = Clock::now();
    // The end is read again after each wait, since a new pause may have begun meanwhile. Even with
    // no pause, a cancelled token gives false.
    if (until <= now) return !cancel.isCancelled();
    if (cancel.waitFor(until - now)) return false;
  }
}

RequestBudget::Read RequestBudget::acquire(const utils::CancelToken& cancel) {
  if (!waitOutPause(cancel)) return {};
  bool capped;
  {
    std::lock_guard lock(mutex_);
    capped = capped_;
  }
  // Stays empty when there is no cap, which is why Read carries its own granted flag instead of
  // asking the slot.
  ProbeSlots::Slot slot;
  if (capped) {
    slot = slots_.acquire(cancel);
    if (!slot.held()) return {};
  }
  if (!takeTurn(cancel)) return {};
  return Read(std::move(slot), true);
}

bool RequestBudget::takeTurn(const utils::CancelToken& cancel) {
  // A pause may begin while a request waits for its turn: none starts during one.
  for (;;) {
    if (!waitOutPause(cancel)) return false;
    if (!pacer_.acquire(cancel)) return false;
    // A pause that began during the wait sends the request round again; the turn it took is spent
    // but not counted.
    if (!pausedUntil()) {
      ++counted_;
      return true;
    }
  }
}

void RequestBudget::charge(int requests) {
  if (requests <= 0) return;
  counted_ += requests;
  pacer_.charge(requests);
}

void RequestBudget::reportBlocked() {
  std::chrono::milliseconds pause{};
  std::function<void(std::chrono::milliseconds)> listener;
  std::string label;
  {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    // Reads that were under way when the pause began say nothing new.
    if (pausedUntil_ > now) return;
    // Counts up only outside a pause, and reportGood sets it back to zero.
    ++blockedInARow_;
    // After a pause one blocked read is enough: the ban has not expired.
    bool afterPause = nextPause_.count() > 0;
    if (!afterPause && blockedInARow_ < options_.blockedInARow) return;
    pause = afterPause ? nextPause_ : options_.firstPause;
    // With the default options the pauses run 5, 10, 20, 40, 60, 60 minutes. nextPause_ outlives
    // the pause itself, and only a good read clears it.
    nextPause_ = std::min(pause * 2, options_.longestPause);
    pausedUntil_ = now + pause;
    blockedInARow_ = 0;
    listener = pauseListener_;
    label = label_;
  }
  if (label.empty()) {
    OLOG("⛔ 抖音暂时限制访问，{} 分钟后继续检测", wholeMinutes(pause));
  } else {
    OLOG("⛔ 抖音暂时限制经代理 {} 的访问，{} 分钟后继续检测其主播（其余代理照常）", label, wholeMinutes(pause));
  }
  if (listener) listener(pause);
}

void RequestBudget::setPauseListener(std::function<void(std::chrono::milliseconds)> listener) {
  std::lock_guard lock(mutex_);
  pauseListener_ = std::move(listener);
}

void RequestBudget::setLabel(std::string label) {
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
}

void RequestBudget::reportGood() {
  // Leaves pausedUntil_ alone, so a pause under way runs to its end. The next series needs the
  // full count of blocked reads again.
  std::lock_guard lock(mutex_);
  blockedInARow_ = 0;
  nextPause_ = {};
}

std::optional<RequestBudget::Clock::time_point> RequestBudget::pausedUntil() const {
  std::lock_guard lock(mutex_);
  if (pausedUntil_ <= Clock::now()) return std::nullopt;
  return pausedUntil_;
}

}  // namespace ombrix::scheduler
