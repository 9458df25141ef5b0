/*
 * Picks one candidate at a time: a pass over the waiting streamers decides whether a deadline
 * forces the longest waiting one, and only otherwise does the highest score win. Both next and
 * plan copy the last check times and hand them to pick, which lets plan move its copy forward turn
 * by turn without touching the candidates.
 */
#include "core/scheduler/check_planner.h"

#include <algorithm>
#include <cmath>

namespace ombrix::scheduler {

CheckPlanner::CheckPlanner(PlannerOptions options)
    : options_(options), baseline_(options.habits) {
  // A turn of at least 1 ms keeps the division by it in pick valid.
  options_.turn = std::max(options_.turn, std::chrono::milliseconds(1));
}

double CheckPlanner::score(const CheckCandidate& candidate, Time now) const {
  if (!candidate.lastCheck) return HUGE_VAL;
  const StartHabits& habits = candidate.habits != nullptr ? *candidate.habits : baseline_;
  // A last check later than now counts as no wait, which keeps the square root defined.
  double waited = std::max(0.0, std::chrono::duration<double>(now - *candidate.lastCheck).count());
  return habits.chanceOfStart(*candidate.lastCheck, now) * std::sqrt(waited);
}

std::optional<std::size_t> CheckPlanner::pick(std::span<const CheckCandidate> candidates,
                                              std::span<const std::optional<Time>> lastChecks,
                                              Time now) const {
  // Longer wait first: never checked before any check, then the older check.
  auto waitedLonger = [&](std::size_t a, std::size_t b) {
    const auto& x = lastChecks[a];
    const auto& y = lastChecks[b];
    if (x.has_value() != y.has_value()) return !x.has_value();
    return x.has_value() && *x < *y;
  };

  // The floor. Counting the waiting streamers by the turns left before their deadline
  // (one turn kept spare) tells whether a free choice now would still let the queue,
  // served longest waiting first, meet every deadline: streamer k is reached in k turns.
  const double turn = std::chrono::duration<double>(options_.turn).count();
  const double gap = std::chrono::duration<double>(options_.maxCheckGap).count();
  // dueIn[k] counts the streamers with k whole turns left. Deadlines beyond the number of
  // candidates are not counted, as the queue cannot be longer than that.
  std::vector<std::size_t> dueIn(candidates.size() + 1, 0);
  std::optional<std::size_t> longest;
  bool forced = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].recording) continue;
    if (!longest || waitedLonger(i, *longest)) longest = i;
    // One streamer never checked is enough to force the choice, and waitedLonger has already put
    // such a streamer in front.
    if (!lastChecks[i]) {
      forced = true;
      continue;
    }
    // With a gap of 900 s, a turn of 1 s and a wait of 890 s, 9 turns are left.
    double left = gap - std::chrono::duration<double>(now - *lastChecks[i]).count() - turn;
    double turns = std::floor(left / turn);
    if (turns < 1) forced = true;
    else if (turns <= static_cast<double>(candidates.size())) ++dueIn[static_cast<std::size_t>(turns)];
  }
  if (!longest) return std::nullopt;
  // The running sum is how many must be served within k turns. Two streamers with 1 turn left give
  // 2 > 1, so the longest waiting goes now; one alone still leaves room for a free choice.
  for (std::size_t k = 1, due = 0; !forced && k < dueIn.size(); ++k) {
    due += dueIn[k];
    if (due > k) forced = true;
  }
  if (forced) return longest;

  std::optional<std::size_t> best;
  double bestScore = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].recording) continue;
    CheckCandidate c = candidates[i];
    // The candidate's own time may be outdated during plan, so the score uses the one passed in.
    c.lastCheck = lastChecks[i];
    double s = score(c, now);
    if (!best || s > bestScore || (s == bestScore && waitedLonger(i, *best))) {
      best = i;
      bestScore = s;
    }
  }
  return best;
}

std::optional<std::size_t> CheckPlanner::next(std::span<const CheckCandidate> candidates, Time now) const {
  std::vector<std::optional<Time>> lastChecks;
  lastChecks.reserve(candidates.size());
  for (const CheckCandidate& c : candidates) lastChecks.push_back(c.lastCheck);
  return pick(candidates, lastChecks, now);
}

std::vector<std::size_t> CheckPlanner::plan(std::span<const CheckCandidate> candidates, Time now,
                                            int turns) const {
  std::vector<std::optional<Time>> lastChecks;
  lastChecks.reserve(candidates.size());
  for (const CheckCandidate& c : candidates) lastChecks.push_back(c.lastCheck);
  std::vector<std::size_t> order;
  for (int t = 0; t < turns; ++t) {
    auto chosen = pick(candidates, lastChecks, now);
    if (!chosen) break;
    order.push_back(*chosen);
    // The chosen streamer counts as checked at its simulated turn, so the next round sees its wait
    // start over.
    lastChecks[*chosen] = now;
    now += std::chrono::duration_cast<Time::duration>(options_.turn);
  }
  return order;
}

}  // namespace ombrix::scheduler
