#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/shell_context.h"

namespace ombrix::test {

// A shell that records the events the application emits, in order, and can wait for
// them. Links and dialogs do nothing.
class EventCapture : public ShellContext {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void emit(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
    changed_.notify_all();
  }
  Status openUrl(const std::string&) override { return std::nullopt; }
  Result<std::string> selectDirectory(const std::string&, const std::string&) override {
    return std::string();
  }
  std::string mediaUrl(const std::string& recordingId) const override { return "/media/" + recordingId; }

  // The payloads of every event with that name, in order.
  [[nodiscard]] std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const Event& e : events_) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }

  // Waits until `ready` holds for the payloads of `name`; false when `bound` passes
  // first. The bound is a safety net, not a timing requirement.
  bool waitFor(const std::string& name,
               const std::function<bool(const std::vector<nlohmann::json>&)>& ready,
               std::chrono::milliseconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    for (;;) {
      std::vector<nlohmann::json> seen;
      for (const Event& e : events_) {
        if (e.name == name) seen.push_back(e.payload);
      }
      if (ready(seen)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      changed_.wait_until(lock, until);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace ombrix::test
