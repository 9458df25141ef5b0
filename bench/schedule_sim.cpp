// Whom to check next, simulated: a population of streamers goes live on its own
// schedule, one check a second finds out, and a streamer found live is recorded (not
// checked) until its broadcast ends. Round-robin against the planner that learns habits
// from the broadcasts it has seen. Deterministic for a seed; a simulated month runs in
// seconds.
//
//   schedule_sim [seed] [days]      (defaults: 1, 30)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/history/broadcast_history.h"
#include "core/scheduler/check_planner.h"
#include "core/scheduler/start_habits.h"

namespace {

using namespace ombrix;
using std::int64_t;

constexpr int kStreamers = 300;
// Streamers with an index below this are habitual, so with 300 in all the last 60 are irregular.
constexpr int kHabitual = 240;  // the rest keep no hours
constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kWeek = 7 * kDay;
constexpr int kLearningDays = 7;

// Monday 2025-03-03 00:00 in Beijing: second 0 of the simulation. Habits are Beijing hours.
const scheduler::Time kEpoch = std::chrono::sys_days(std::chrono::year(2025) / 3 / 2) + std::chrono::hours(16);

scheduler::Time wallTime(int64_t second) { return kEpoch + std::chrono::seconds(second); }

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result never rounds up to
  // 1.0.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  // Scales a fraction below 1 by the number of values and truncates, so hi can come up but hi + 1
  // cannot. between(4, 6) with a fraction of 0.5 gives 4 + trunc(1.5) = 5. The truncated offset is
  // never negative, so a negative lo works too.
  int64_t between(int64_t lo, int64_t hi) {  // [lo, hi]
    return lo + static_cast<int64_t>(unit() * static_cast<double>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

// The values 0 and 1 index the per-kind arrays in Figures and in main, so a new kind needs those
// arrays enlarged.
enum Kind { kHabitualKind, kIrregularKind };
const char* kindName(Kind k) { return k == kHabitualKind ? "habitual" : "irregular"; }

// Seconds of the simulation, not wall-clock times; wallTime converts them for the planner and the
// history.
struct Span {
  int64_t start;
  int64_t end;
};

struct Streamer {
  std::string id;
  Kind kind;
  std::vector<Span> broadcasts;  // by start, never overlapping
};

// Evening-heavy, as on Douyin: most usual hours fall between 18:00 and 23:00.
int64_t usualStart(Random& r) {
  // One draw picks the band by cumulative share: 55 % evening, the next 30 % daytime, the last 15
  // % night. Night hours run past 24 so that they land on the following calendar day: 26 h on
  // Monday is Tuesday 02:00.
  double u = r.unit();
  if (u < 0.55) return r.between(18 * kHour, 23 * kHour - 1);
  if (u < 0.85) return r.between(9 * kHour, 18 * kHour - 1);
  return r.between(23 * kHour, 27 * kHour - 1);  // until 03:00
}

// Builds the whole timetable before any policy runs. The draws come from a single generator in a
// fixed order, so adding, removing or moving one changes the population that a given seed stands
// for.
std::vector<Streamer> population(std::uint64_t seed, int64_t length) {
  Random r(seed);
  std::vector<Streamer> all;
  // The division drops a part week, so extra weeks are generated and starts beyond the end are
  // discarded below. 30 days give 4 + 2 = 6 weeks.
  int64_t weeks = length / kWeek + 2;
  for (int i = 0; i < kStreamers; ++i) {
    Streamer s{"s" + std::to_string(i), i < kHabitual ? kHabitualKind : kIrregularKind, {}};
    // Drawn for irregular streamers as well, though only habitual ones use it.
    int64_t usual = usualStart(r);
    for (int64_t w = 0; w < weeks; ++w) {
      int perWeek = static_cast<int>(r.between(4, 6));
      std::vector<int64_t> starts;
      if (s.kind == kHabitualKind) {
        std::vector<int> days{0, 1, 2, 3, 4, 5, 6};
        for (int d = 0; d < perWeek; ++d) {
          // A partial shuffle: position d swaps with one from d to 6, so the days picked in a week
          // are distinct.
          std::swap(days[d], days[d + static_cast<int>(r.between(0, 6 - d))]);
          starts.push_back(w * kWeek + days[d] * kDay + usual + r.between(-30 * kMinute, 30 * kMinute));
        }
      } else {
        for (int d = 0; d < perWeek; ++d) starts.push_back(w * kWeek + r.between(0, kWeek - 1));
      }
      // The days come out in shuffled order; the overlap check below compares only with the last
      // broadcast kept, so it needs ascending starts.
      std::sort(starts.begin(), starts.end());
      for (int64_t start : starts) {
        int64_t end = start + r.between(1 * kHour, 4 * kHour);
        if (start < 0 || start >= length) continue;
        // Leaves at least 30 minutes offline between two broadcasts by dropping the later one.
        // After an end at 20:00, a start at 20:20 is discarded and one at 20:30 is kept.
        if (!s.broadcasts.empty() && start < s.broadcasts.back().end + 30 * kMinute) continue;
        s.broadcasts.push_back({start, end});
      }
    }
    all.push_back(std::move(s));
  }
  return all;
}

// What one simulate run measures. A broadcast belongs to the reporting period by its start,
// whichever way it is counted.
struct Figures {
  std::vector<int64_t> delays[2];  // by kind, seconds
  int missed[2] = {0, 0};
  int64_t longestWait = 0;
};

enum class Policy { kRoundRobin, kLearned };

// One run of `length` seconds; figures from `reportFrom` on.
Figures simulate(const std::vector<Streamer>& streamers, Policy policy, int64_t length, int64_t reportFrom) {
  struct Event {
    int64_t at;
    bool start;  // else an end; ends sort first at the same second
    int streamer;
    int broadcast;
  };
  // Starts and ends of all streamers merged into one timeline, so the loop below advances a single
  // index instead of searching each streamer every second.
  std::vector<Event> events;
  for (int i = 0; i < kStreamers; ++i) {
    for (int b = 0; b < static_cast<int>(streamers[i].broadcasts.size()); ++b) {
      events.push_back({streamers[i].broadcasts[b].start, true, i, b});
      events.push_back({streamers[i].broadcasts[b].end, false, i, b});
    }
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    // The streamer index breaks the remaining ties, which keeps the order the same from run to
    // run.
    return a.at != b.at ? a.at < b.at : (a.start != b.start ? !a.start : a.streamer < b.streamer);
  });

  struct State {
    std::optional<int> live;  // the broadcast under way
    bool detected = false;
  };
  std::vector<State> state(kStreamers);
  // The same moment is held twice, here in simulation seconds and in candidates as wall time for
  // the planner. Both must be updated together.
  std::vector<std::optional<int64_t>> lastCheck(kStreamers);
  scheduler::PlannerOptions options;
  scheduler::CheckPlanner planner(options);
  history::BroadcastHistory history;  // in memory
  std::vector<scheduler::StartHabits> habits(kStreamers, scheduler::StartHabits(options.habits));
  std::vector<scheduler::CheckCandidate> candidates(kStreamers);
  // These pointers stay valid because habits is sized once and relearn assigns to its elements in
  // place. Growing the vector later would leave them dangling.
  for (int i = 0; i < kStreamers; ++i) candidates[i].habits = &habits[i];
  auto relearn = [&](int i, int64_t now) {
    habits[i] = scheduler::StartHabits::learn(history.broadcasts(streamers[i].id), wallTime(now), options.habits);
  };

  Figures f;
  std::size_t nextEvent = 0;
  for (int64_t t = 0; t < length; ++t) {
    // Events due by this second are applied before the check. A broadcast starting at t can
    // therefore be found at t with a delay of 0, and one ending at t can no longer be found by
    // that check.
    for (; nextEvent < events.size() && events[nextEvent].at <= t; ++nextEvent) {
      const Event& e = events[nextEvent];
      State& s = state[e.streamer];
      if (e.start) {
        s = {e.broadcast, false};
        continue;
      }
      if (s.detected) {
        // The recording saw the end: that counts as a check.
        lastCheck[e.streamer] = e.at;
        candidates[e.streamer].lastCheck = wallTime(e.at);
        candidates[e.streamer].recording = false;
        // Only detected broadcasts reach the history, so the planner learns from what the checks
        // found and not from the true timetable.
        history.noteOffline(streamers[e.streamer].id, wallTime(e.at));
      } else if (streamers[e.streamer].broadcasts[e.broadcast].start >= reportFrom) {
        ++f.missed[streamers[e.streamer].kind];
      }
      s = {};
    }
    // Habits are recomputed each hour for everyone, with the current time passed in, besides the
    // immediate update after a detection. Round-robin skips this because it doesn't read them.
    if (policy == Policy::kLearned && t % kHour == 0) {
      for (int i = 0; i < kStreamers; ++i) relearn(i, t);
    }

    std::optional<std::size_t> chosen;
    if (policy == Policy::kRoundRobin) {
      for (int i = 0; i < kStreamers; ++i) {
        if (candidates[i].recording) continue;
        // A streamer never checked counts as -1 and so goes before any checked at second 0 or
        // later. The strict comparison leaves ties to the lowest index. With nobody recording, the
        // 300 streamers take turns every 300 s.
        if (!chosen || (lastCheck[i].value_or(-1) < lastCheck[*chosen].value_or(-1))) chosen = i;
      }
    } else {
      chosen = planner.next(candidates, wallTime(t));
    }
    if (!chosen) continue;
    int i = static_cast<int>(*chosen);
    // The second's single check ends this streamer's wait. A first check has no earlier one to
    // measure from, and a wait that began in the learning days counts in full if it ends in the
    // reporting period.
    if (lastCheck[i] && t >= reportFrom) f.longestWait = std::max(f.longestWait, t - *lastCheck[i]);
    lastCheck[i] = t;
    candidates[i].lastCheck = wallTime(t);
    State& s = state[i];
    if (!s.live || s.detected) continue;
    s.detected = true;
    // Takes the streamer out of the round-robin until the end event clears the flag, which leaves
    // more checks for the others.
    candidates[i].recording = true;
    const Span& b = streamers[i].broadcasts[*s.live];
    if (b.start >= reportFrom) f.delays[streamers[i].kind].push_back(t - b.start);
    // Records the time of detection, not the true start, since a real detector would know no more
    // than that.
    history.noteLive(streamers[i].id, wallTime(t));
    history.noteRecorded(streamers[i].id);
    if (policy == Policy::kLearned) relearn(i, t);
  }
  // Waits still running at the end count too.
  for (int i = 0; i < kStreamers; ++i) {
    // Streamers being recorded are left out, as their next wait starts only when the broadcast
    // ends.
    if (!candidates[i].recording && lastCheck[i]) f.longestWait = std::max(f.longestWait, length - *lastCheck[i]);
  }
  return f;
}

// Nearest-rank percentile: the value at 1-based position ceil(p * n), so the result is always one
// of the samples. For 5 values, 0.5 gives the 3rd and 0.9 the 5th; 1.0 gives the maximum. An empty
// list gives 0. The vector is taken by value because it gets sorted.
int64_t percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  int64_t days = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 30;
  // Figures start after the learning days, so a run no longer than those would have nothing to
  // report. Text that is not a number parses as 0 and ends here too.
  if (days <= kLearningDays) {
    std::fprintf(stderr, "schedule_sim: days must be more than the %d days of learning\n", kLearningDays);
    return 2;
  }
  int64_t length = days * kDay;
  int64_t reportFrom = kLearningDays * kDay;
  // Both policies run over this same population, so differences in their figures come from the
  // choice of checks alone.
  auto streamers = population(seed, length);

  int counts[2] = {0, 0};
  for (const Streamer& s : streamers) {
    for (const Span& b : s.broadcasts) counts[s.kind] += b.start >= reportFrom ? 1 : 0;
  }
  std::printf("schedule_sim: seed %llu, %lld days, %d streamers (%d habitual, %d irregular), 1 check a second\n",
              static_cast<unsigned long long>(seed), static_cast<long long>(days), kStreamers, kHabitual,
              kStreamers - kHabitual);
  std::printf("figures from day %d on (the first %d days teach the planner); %d + %d broadcasts in them\n\n",
              kLearningDays + 1, kLearningDays, counts[0], counts[1]);
  std::printf("habitual: 4-6 days a week at a usual hour ± 30 min (55 %% between 18 and 23 h, 30 %% between 9\n"
              "and 18 h, 15 %% between 23 and 3 h); irregular: 4-6 starts a week at any time; broadcasts 1-4 h.\n"
              "go-live detection delay over the broadcasts detected; missed: ended before a check saw them.\n\n");
  std::printf("%-12s %-10s %9s %8s %8s %8s %7s\n", "policy", "streamers", "detected", "median", "p90", "max",
              "missed");
  struct Row {
    int64_t median, p90;
  };
  Row rows[2][2]{};  // by policy, by kind
  int64_t longest[2] = {0, 0};
  for (Policy policy : {Policy::kRoundRobin, Policy::kLearned}) {
    int p = policy == Policy::kLearned ? 1 : 0;
    auto start = std::chrono::steady_clock::now();
    Figures f = simulate(streamers, policy, length, reportFrom);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* name = p == 0 ? "round-robin" : "learned";
    for (Kind k : {kHabitualKind, kIrregularKind}) {
      const auto& d = f.delays[k];
      rows[p][k] = {percentile(d, 0.5), percentile(d, 0.9)};
      std::printf("%-12s %-10s %9zu %6llds %6llds %6llds %7d\n", name, kindName(k), d.size(),
                  static_cast<long long>(rows[p][k].median), static_cast<long long>(rows[p][k].p90),
                  static_cast<long long>(percentile(d, 1.0)), f.missed[k]);
    }
    longest[p] = f.longestWait;
    std::fflush(stdout);
    // The time taken varies between runs, so it goes to stderr and stdout stays identical for a
    // given seed and length.
    std::fprintf(stderr, "(%s simulated in %.1f s)\n", name, took);
  }
  int64_t floor = scheduler::PlannerOptions{}.maxCheckGap.count();
  std::printf("\nlongest wait between two checks: round-robin %llds, learned %llds (floor %llds)\n",
              static_cast<long long>(longest[0]), static_cast<long long>(longest[1]), static_cast<long long>(floor));

  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  const Row& habitual = rows[1][kHabitualKind];
  const Row& irregular = rows[1][kIrregularKind];
  const Row& irregularRoundRobin = rows[0][kIrregularKind];
  bool habitualMet = habitual.median <= 30 && habitual.p90 <= 120;
  // Integer form of "at most 1.2 times round-robin", free of rounding: against a round-robin
  // median of 150 s, 180 s passes (1800 <= 1800) and 181 s does not.
  bool irregularMet = irregular.median * 10 <= irregularRoundRobin.median * 12 &&
                      irregular.p90 * 10 <= irregularRoundRobin.p90 * 12;
  bool floorMet = longest[1] <= floor;
  std::printf("\ntargets, learned: habitual median <= 30 s and p90 <= 120 s: %s; irregular median and p90\n"
              "<= round-robin + 20 %%: %s; nobody beyond the floor: %s\n",
              verdict(habitualMet), verdict(irregularMet), verdict(floorMet));
  // The exit status lets a script judge the run: 0 when all three targets are met, 1 when one is
  // missed, and 2 above for a bad day count.
  return habitualMet && irregularMet && floorMet ? 0 : 1;
}
