#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ombrix::metrics {

// One metric's children, one per set of label values ({"web_enter", "good"}). A child,
// once made, lives as long as the family: callers may keep the reference. Any thread.
template <class Metric>
class Family {
 public:
  explicit Family(std::vector<std::string> labelNames) : labelNames_(std::move(labelNames)) {}
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  // The child of these values, made on first use; as many values as label names.
  Metric& with(const std::vector<std::string>& values) {
    std::lock_guard lock(mutex_);
    return children_[values];
  }

  [[nodiscard]] const std::vector<std::string>& labelNames() const { return labelNames_; }

  // Calls `f(values, metric)` for each child, in the order of their values.
  template <class F>
  void forEach(F&& f) const {
    std::lock_guard lock(mutex_);
    for (const auto& [values, metric] : children_) f(values, metric);
  }

 private:
  const std::vector<std::string> labelNames_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::string>, Metric> children_;  // nodes never move
};

}  // namespace ombrix::metrics
