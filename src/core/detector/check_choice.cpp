// Whom the request budget serves next when more watch workers wait than it serves.
#include <chrono>

#include "core/detector/detector.h"
#include "core/scheduler/request_budget.h"

namespace ombrix {

namespace {

// Habits change slowly: learned again when a broadcast was added, else hourly.
constexpr auto kRelearnAfter = std::chrono::hours(1);

}  // namespace

std::size_t Detector::chooseCheck(const std::vector<scheduler::CheckTurns::Waiter>& waiting,
                                  scheduler::CheckTurns::Time now) {
  scheduler::PlannerOptions options;
  options.maxCheckGap = std::chrono::seconds(std::max<std::int64_t>(1, host_.detectorSettings().maxCheckGapSeconds));
  const double perSecond = host_.budget().rate();
  if (perSecond > 0) options.turn = std::chrono::milliseconds(static_cast<std::int64_t>(1000 / perSecond));
  std::vector<scheduler::CheckCandidate> candidates(waiting.size());
  std::lock_guard lock(habitsMutex_);
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const std::vector<history::Broadcast> seen = broadcasts_.broadcasts(waiting[i].id);
    candidates[i].lastCheck = waiting[i].lastPass;
    if (seen.empty()) continue;  // no history: the rotation
    LearnedHabits& learned = habits_[waiting[i].id];
    if (learned.broadcasts != seen.size() || now - learned.learnedAt >= kRelearnAfter) {
      learned = {seen.size(), now, scheduler::StartHabits::learn(seen, now, options.habits)};
    }
    candidates[i].habits = &learned.habits;
  }
  return scheduler::CheckPlanner(options).next(candidates, now).value_or(0);
}

}  // namespace ombrix
