/*
 * Hands out a limited number of slots in order of arrival. A waiter draws a ticket and sleeps
 * until that ticket is being served and fewer slots are in use than the capacity. Releasing the
 * returned slot lowers the count and wakes the waiters again.
 */
#include "core/scheduler/probe_slots.h"

#include <algorithm>
#include <thread>

namespace ombrix::scheduler {

ProbeSlots::ProbeSlots(int capacity) : capacity_(std::max(1, capacity)) {}

ProbeSlots::Slot& ProbeSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void ProbeSlots::Slot::release() {
  if (owner_) owner_->giveBack();
  owner_ = nullptr;
}

void ProbeSlots::giveBack() {
  std::lock_guard lock(mutex_);
  --inUse_;
  // Wakes everyone, because only the waiter whose ticket is up can go and notify_one might pick
  // another.
  freed_.notify_all();
}

ProbeSlots::Slot ProbeSlots::acquire(const utils::CancelToken& cancel) {
  auto wake = cancel.onCancel([this] {
    // Taking the lock keeps the wake-up from falling between a waiter's cancel check and its
    // sleep, where it would be lost: that sleep has no time limit.
    std::lock_guard lock(mutex_);
    freed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  const unsigned long long ticket = nextTicket_++;
  for (;;) {
    if (cancel.isCancelled()) {
      // Leave the queue: if it was this ticket's turn, the next one's comes.
      if (serving_ == ticket) ++serving_;
      else abandoned_.insert(ticket);
      while (abandoned_.erase(serving_)) ++serving_;
      freed_.notify_all();
      return Slot();
    }
    if (serving_ == ticket && inUse_ < capacity_) {
      ++inUse_;
      ++serving_;
      while (abandoned_.erase(serving_)) ++serving_;
      freed_.notify_all();
      return Slot(this);
    }
    freed_.wait(lock);
  }
}

int ProbeSlots::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void ProbeSlots::setCapacity(int capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = std::max(1, capacity);
  freed_.notify_all();
}

int ProbeSlots::inUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

int defaultProbeSlots() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::max(2, static_cast<int>(cores) * 2);
}

}  // namespace ombrix::scheduler
