#pragma once

#include <array>
#include <chrono>
#include <vector>

#include "core/history/broadcast_history.h"

namespace ombrix::scheduler {

using Time = std::chrono::system_clock::time_point;

// What the habits are learned with.
struct HabitOptions {
  // What a streamer with no history is assumed to do.
  double baselineStartsPerDay = 1.0;
  // The clock that habits are counted in. Streamers keep Beijing hours; any fixed offset
  // would learn as well, since the week is a circle, but not the zone of the machine,
  // whose summer time would shift the hours.
  std::chrono::seconds clockOffset{std::chrono::hours(8)};
};

// How often a streamer starts a broadcast at each hour of the week (168 hours, Monday
// 00:00 first), learned from the broadcasts the detector saw. Each start counts for the
// hour around it (split over the two hours it overlaps). Three estimates are shrunk one
// into the next, so that a little history says a little and a lot says much:
//   mean         = (starts + 72 h × baseline) / (hours watched + 72 h)
//   hour of day  = (starts at that hour + 2 × mean) / (days watched + 2)
//   hour of week = (starts at that weekday and hour + 1 × hour of day) / (weeks watched + 1)
// and each finer estimate is taken only as far as the starts bear it out: scored by how
// well the other starts foretell each one, hours of the day against starts spread
// evenly, and hours of the week against hours of the day, the likelihood ratio weighs
// the finer estimate against the coarser. Without it a streamer who starts at random
// would seem to keep the hours its few starts happened to fall on, and wait at others.
// "Watched" runs from the first broadcast seen to `now`: the history does not know when
// the streamer was added. Rates are starts per hour. Plain data, copied freely.
class StartHabits {
 public:
  // No history: the baseline at every hour.
  explicit StartHabits(const HabitOptions& options = {});

  [[nodiscard]] static StartHabits learn(const std::vector<history::Broadcast>& broadcasts, Time now,
                                         const HabitOptions& options = {});

  [[nodiscard]] bool learned() const { return learned_; }
  [[nodiscard]] double startsPerHour(Time at) const;

  // The expected number of starts in [from, to] (at most the week before `to`).
  [[nodiscard]] double expectedStarts(Time from, Time to) const;
  // The chance of at least one start in [from, to] (starts taken as a Poisson process).
  [[nodiscard]] double chanceOfStart(Time from, Time to) const;

 private:
  std::array<double, 168> perHour_{};
  long long clockOffset_ = 0;  // seconds
  bool learned_ = false;
};

}  // namespace ombrix::scheduler
