/*
 * Keeps one Entry per id under one mutex: note() extends or ends a run of failures, failing()
 * copies the runs still open into JSON, and forget() drops an id together with its last success.
 */
#include "core/app/check_health.h"

namespace ombrix {

namespace {

long long millis(CheckHealth::Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

void CheckHealth::note(const std::string& id, const std::string& failure, Time at) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[id];
  if (failure.empty()) {
    e.failures = 0;
    e.reason.clear();
    e.lastSuccess = at;
    return;
  }
  // Failures at 10:00, 10:05 and 10:10 give a count of 3 with since still 10:00.
  if (e.failures == 0) e.since = at;
  ++e.failures;
  e.reason = failure;
}

void CheckHealth::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

nlohmann::json CheckHealth::failing() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::json::object();
  for (const auto& [id, e] : entries_) {
    if (e.failures == 0) continue;
    nlohmann::json entry = {{"failures", e.failures}, {"reason", e.reason}, {"since", millis(e.since)}};
    if (e.lastSuccess != Time{}) entry["lastSuccess"] = millis(e.lastSuccess);
    out[id] = std::move(entry);
  }
  return out;
}

}  // namespace ombrix
