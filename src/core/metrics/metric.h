#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ombrix::metrics {

// A figure that only grows (requests made, bytes written). Any thread.
class Counter {
 public:
  void add(double amount = 1) { value_.fetch_add(amount, std::memory_order_relaxed); }
  // For a total kept elsewhere (a budget's requests): takes it over when it is larger, so
  // that the counter never goes back.
  void advanceTo(double total) {
    double now = value_.load(std::memory_order_relaxed);
    while (total > now && !value_.compare_exchange_weak(now, total, std::memory_order_relaxed)) {
    }
  }
  [[nodiscard]] double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// A figure that goes up and down (streamers live, free disk). Any thread.
class Gauge {
 public:
  void set(double value) { value_.store(value, std::memory_order_relaxed); }
  [[nodiscard]] double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// How observations spread over fixed upper bounds. Observations are rare (one per
// recording), so a lock keeps the buckets, sum and count of one reading consistent.
class Histogram {
 public:
  // `bounds`: the buckets' upper bounds, ascending; +Inf is added by itself.
  explicit Histogram(std::vector<double> bounds);

  void observe(double value);

  struct Snapshot {
    std::vector<double> bounds;
    std::vector<std::uint64_t> cumulative;  // per bound: observations <= it
    std::uint64_t count = 0;                 // all of them (the +Inf bucket)
    double sum = 0;
  };
  [[nodiscard]] Snapshot snapshot() const;

 private:
  const std::vector<double> bounds_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> perBucket_;  // not cumulative; one per bound
  std::uint64_t count_ = 0;
  double sum_ = 0;
};

}  // namespace ombrix::metrics
