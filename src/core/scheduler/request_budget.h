#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/scheduler/probe_slots.h"
#include "core/scheduler/request_pacer.h"
#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {

// The one budget every read of Douyin's pages spends: a rate of page requests, a cap on
// reads in flight, and a pause when Douyin answers as it does to those it blocks. Douyin
// bans an address that asks too often for hours, and asking again during a ban keeps it
// going; so after `blockedInARow` blocked reads every read waits out a pause (the first
// `firstPause`, each further one twice the last, at most `longestPause`), and the first
// good read ends the series. Any thread; the lock is never held while waiting.
class RequestBudget {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    double perSecond = 1;   // 0: no rate
    int readsInFlight = 1;  // 0: no cap
    int blockedInARow = 3;
    std::chrono::milliseconds firstPause{std::chrono::minutes(5)};
    std::chrono::milliseconds longestPause{std::chrono::minutes(60)};
  };

  explicit RequestBudget(Options options);

  // One read's place in flight, held until destroyed; empty when the wait was cancelled.
  class Read {
   public:
    Read() = default;
    [[nodiscard]] bool held() const { return granted_; }
    void release() { slot_.release(); }

   private:
    friend class RequestBudget;
    Read(ProbeSlots::Slot slot, bool granted) : slot_(std::move(slot)), granted_(granted) {}
    ProbeSlots::Slot slot_;  // none when reads in flight are not capped
    bool granted_ = false;
  };

  // Waits for the pause to end, a place in flight (longest waiter first) and a turn of
  // the rate, then starts the read's one page request.
  [[nodiscard]] Read acquire(const utils::CancelToken& cancel);

  // A turn of the rate alone, for a request a read makes beyond its page (a rendered
  // page's own requests to Douyin): after any pause; false when cancelled first.
  [[nodiscard]] bool takeTurn(const utils::CancelToken& cancel);
  // Requests made without a turn: the turns after them come that much later.
  void charge(int requests);

  // Every request counted so far: reads granted and requests charged.
  [[nodiscard]] std::int64_t counted() const { return counted_.load(); }

  // What the read's answer was. Reads that failed for other reasons (no connection, a
  // time limit) report nothing.
  void reportBlocked();
  void reportGood();

  // The rate and the cap as config.ini sets them now.
  void configure(double perSecond, int readsInFlight);
  [[nodiscard]] double rate() const { return pacer_.rate(); }
  [[nodiscard]] int readsInFlight() const;

  // Called with the length of each pause as it begins, on the thread that reported the
  // blocked read, without the lock held; it must return at once. Null: nobody.
  void setPauseListener(std::function<void(std::chrono::milliseconds)> listener);
  // What the log line of a pause names: the (masked) proxy address this budget is for;
  // empty: nothing (the program's one way to Douyin).
  void setLabel(std::string label);

  // The end of the pause under way, if one is.
  [[nodiscard]] std::optional<Clock::time_point> pausedUntil() const;

 private:
  // Waits out a pause; false when cancelled first.
  [[nodiscard]] bool waitOutPause(const utils::CancelToken& cancel);

  Options options_;
  RequestPacer pacer_;
  ProbeSlots slots_;

  std::atomic<std::int64_t> counted_{0};

  mutable std::mutex mutex_;  // guards what follows
  bool capped_ = true;
  int blockedInARow_ = 0;
  std::chrono::milliseconds nextPause_{};  // zero: no pause in this series yet
  Clock::time_point pausedUntil_{};
  std::function<void(std::chrono::milliseconds)> pauseListener_;
  std::string label_;
};

}  // namespace ombrix::scheduler
