#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {

// A cap on the browser probes in flight. Waiters are served in arrival order, so that a
// long list cannot starve one streamer; waiting ends at once when the waiter's token is
// cancelled. Any thread.
class ProbeSlots {
 public:
  explicit ProbeSlots(int capacity);

  // A slot held until destroyed.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    [[nodiscard]] bool held() const { return owner_ != nullptr; }
    void release();

   private:
    friend class ProbeSlots;
    explicit Slot(ProbeSlots* owner) : owner_(owner) {}
    ProbeSlots* owner_ = nullptr;
  };

  // A held slot, or an empty one when `cancel` ended the wait first.
  [[nodiscard]] Slot acquire(const utils::CancelToken& cancel);

  [[nodiscard]] int inUse() const;
  [[nodiscard]] int capacity() const;
  // Slots held beyond a lowered capacity stay held until given back.
  void setCapacity(int capacity);

 private:
  void giveBack();

  mutable std::mutex mutex_;
  int capacity_;
  std::condition_variable freed_;
  int inUse_ = 0;
  unsigned long long nextTicket_ = 0;  // arrival order
  unsigned long long serving_ = 0;     // the ticket whose turn it is
  std::set<unsigned long long> abandoned_;  // tickets of waiters that gave up before their turn
};

// Twice the cores, at least 2: the default cap.
[[nodiscard]] int defaultProbeSlots();

}  // namespace ombrix::scheduler
