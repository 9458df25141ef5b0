/*
 * Files each observation under one upper bound and adds the buckets up only when a snapshot is
 * taken.
 */
#include "core/metrics/metric.h"

#include <algorithm>

namespace ombrix::metrics {

Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), perBucket_(bounds_.size(), 0) {}

void Histogram::observe(double value) {
  // With bounds {1, 2, 5}, 2 gets index 1; 7 gets index 3, past the last bucket, and shows only in
  // count_ and sum_.
  const auto at = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  std::lock_guard lock(mutex_);
  if (static_cast<std::size_t>(at) < perBucket_.size()) ++perBucket_[at];
  ++count_;
  sum_ += value;
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot s;
  s.bounds = bounds_;
  std::lock_guard lock(mutex_);
  std::uint64_t running = 0;
  for (std::uint64_t n : perBucket_) s.cumulative.push_back(running += n);
  s.count = count_;
  s.sum = sum_;
  return s;
}

}  // namespace ombrix::metrics
