#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/scheduler/check_turns.h"

namespace ombrix {

// The turns of the checks waiting on each way to Douyin (each proxy address has its own
// request budget): a check waiting out one address's pause holds the pass of that way
// alone, and the streamers behind the other addresses go on. Any thread.
class RouteTurns {
 public:
  explicit RouteTurns(scheduler::CheckTurns::Chooser chooser) : chooser_(std::move(chooser)) {}

  // The turns of the way known by `routeKey` (made at first use, kept for the object's life).
  [[nodiscard]] scheduler::CheckTurns& of(const std::string& routeKey) {
    std::lock_guard lock(mutex_);
    auto& turns = byRoute_[routeKey];
    if (!turns) turns = std::make_unique<scheduler::CheckTurns>(chooser_);
    return *turns;
  }

 private:
  scheduler::CheckTurns::Chooser chooser_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<scheduler::CheckTurns>> byRoute_;
};

}  // namespace ombrix
