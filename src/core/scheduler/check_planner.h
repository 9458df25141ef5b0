#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler/start_habits.h"

namespace ombrix::scheduler {

struct PlannerOptions {
  // Nobody waits longer than this between two checks.
  std::chrono::seconds maxCheckGap{std::chrono::minutes(15)};
  // The spacing of checks the request budget allows: what the floor reserves turns with.
  std::chrono::milliseconds turn{1000};
  // The baseline of streamers with no history (the same the habits were learned with).
  HabitOptions habits;
};

// One watched streamer as the planner sees it.
struct CheckCandidate {
  const StartHabits* habits = nullptr;  // none: no history yet
  std::optional<Time> lastCheck;        // none: never checked
  bool recording = false;               // its recording checks it as it needs
};

// Whom to check next, within a budget of one check a turn: the streamer most likely to
// have gone live unseen, learned from when each one tends to start (StartHabits).
//
// The score of a streamer is the chance that it went live since its last check, times
// the square root of that wait. For a steady start rate λ after a wait τ that is about
// λτ^1.5, so the best-scored streamer is checked about every λ^(-2/3): far more often in
// the hours it usually starts than outside them. The chance alone (λτ, a check every
// 1/λ) lets the streamers who keep no hours wait near the floor while a crowd of others
// is at its hour; the expected detection delay (λτ², every 1/√λ) spreads the checks so
// evenly that those at their hour are found late. The simulator (bench/schedule_sim)
// measured both ends and chose the middle. Streamers with no history share one baseline
// rate, so among them the longest waiting comes first: a plain rotation.
//
// The floor: checking the longest waiting first, streamer k of the queue is reached
// k turns from now; as long as each of them would still be within `maxCheckGap` with
// one turn to spare after a free choice, the score chooses; otherwise the longest
// waiting goes first. Nobody waits more than `maxCheckGap` while checks keep the pace.
//
// Pure and deterministic: `now` is given, ties go to the longer wait and then to the
// earlier candidate. Streamers being recorded are never chosen.
class CheckPlanner {
 public:
  explicit CheckPlanner(PlannerOptions options = {});

  // The candidate to check now; none when every candidate is being recorded.
  [[nodiscard]] std::optional<std::size_t> next(std::span<const CheckCandidate> candidates, Time now) const;

  // The next `turns` checks, one a turn from `now`, if nothing else changes meanwhile.
  [[nodiscard]] std::vector<std::size_t> plan(std::span<const CheckCandidate> candidates, Time now,
                                              int turns) const;

  [[nodiscard]] double score(const CheckCandidate& candidate, Time now) const;

  [[nodiscard]] const PlannerOptions& options() const { return options_; }

 private:
  [[nodiscard]] std::optional<std::size_t> pick(std::span<const CheckCandidate> candidates,
                                                std::span<const std::optional<Time>> lastChecks,
                                                Time now) const;

  PlannerOptions options_;
  StartHabits baseline_;
};

}  // namespace ombrix::scheduler
