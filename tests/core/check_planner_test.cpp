// Whom to check next: habits learned from broadcasts, the floor of checks, the rotation
// of streamers with no history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>

#include "core/scheduler/check_planner.h"

namespace ombrix::scheduler {
namespace {

using namespace std::chrono_literals;

// Monday 2025-03-17 00:00, Beijing time (the planner counts habits in it).
const Time kMonday = std::chrono::sys_days(std::chrono::year(2025) / 3 / 16) + 16h;

// Two weeks of broadcasts starting daily at `hour`:`minute`, before kMonday.
StartHabits dailyAt(int hour, int minute = 0) {
  std::vector<history::Broadcast> seen;
  for (int day = 14; day >= 1; --day) {
    Time start = kMonday - day * 24h + hour * 1h + minute * 1min;
    seen.push_back({start, start + 2h, true, std::nullopt});
  }
  return StartHabits::learn(seen, kMonday);
}

const StartHabits kEvening = dailyAt(20);
const StartHabits kMorning = dailyAt(8);

struct Streamer {
  const StartHabits* habits;
  std::optional<std::chrono::seconds> waited;  // none: never checked
  bool recording = false;
};

struct PlannerCase {
  const char* name;
  std::chrono::minutes now;  // after Monday 00:00
  std::vector<Streamer> streamers;
  std::optional<std::size_t> chosen;
};
void PrintTo(const PlannerCase& c, std::ostream* out) { *out << c.name; }

class CheckPlannerNext : public ::testing::TestWithParam<PlannerCase> {};

TEST_P(CheckPlannerNext, ChoosesWhomToCheck) {
  const PlannerCase& c = GetParam();
  Time now = kMonday + c.now;
  std::vector<CheckCandidate> candidates;
  for (const Streamer& s : c.streamers) {
    candidates.push_back({s.habits, s.waited ? std::optional(now - *s.waited) : std::nullopt, s.recording});
  }
  EXPECT_EQ(CheckPlanner().next(candidates, now), c.chosen);
}

constexpr auto kAt2005 = 20h + 5min;

INSTANTIATE_TEST_SUITE_P(
    CheckPlanner, CheckPlannerNext,
    ::testing::Values(
        PlannerCase{"NoHistoryOldestCheckFirst", kAt2005, {{nullptr, 10s}, {nullptr, 30s}, {nullptr, 20s}}, 1},
        PlannerCase{"NeverCheckedFirst", kAt2005, {{&kEvening, 600s}, {nullptr, std::nullopt}}, 1},
        PlannerCase{"AtItsHourBeforeOffHours", kAt2005, {{&kMorning, 60s}, {&kEvening, 60s}}, 1},
        PlannerCase{"AtItsHourBeforeOffHoursMorning", 8h + 5min, {{&kMorning, 60s}, {&kEvening, 60s}}, 0},
        PlannerCase{"AtItsHourBeforeALongerWaitOffHours", kAt2005, {{&kMorning, 600s}, {&kEvening, 60s}}, 1},
        PlannerCase{"AtItsHourBeforeNoHistory", kAt2005, {{nullptr, 60s}, {&kEvening, 60s}}, 1},
        // Checked twenty seconds ago at its hour, while the other waited ten minutes.
        PlannerCase{"NoHistoryBeforeJustChecked", kAt2005, {{nullptr, 600s}, {&kEvening, 20s}}, 0},
        PlannerCase{"FloorForcesTheLongWait", kAt2005, {{&kMorning, 899s}, {&kEvening, 60s}}, 0},
        PlannerCase{"CrowdNearTheFloorLeavesATurn",
                    kAt2005,
                    {{&kMorning, 896s}, {&kMorning, 896s}, {&kMorning, 896s}, {&kMorning, 895s}, {&kEvening, 60s}},
                    4},
        PlannerCase{"CrowdAtTheFloorTakesTheTurn",
                    kAt2005,
                    {{&kMorning, 896s}, {&kMorning, 896s}, {&kMorning, 896s}, {&kMorning, 897s}, {&kEvening, 60s}},
                    3},
        PlannerCase{"RecordedNeverChosen", kAt2005, {{&kEvening, 899s, true}, {nullptr, 1s}}, 1},
        PlannerCase{"AllRecorded", kAt2005, {{&kEvening, 60s, true}, {nullptr, std::nullopt, true}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckPlanner, HabitsLearnTheUsualHour) {
  StartHabits none;
  EXPECT_FALSE(none.learned());
  EXPECT_DOUBLE_EQ(none.startsPerHour(kMonday + 20h), 1.0 / 24);

  ASSERT_TRUE(kEvening.learned());
  double atHour = kEvening.startsPerHour(kMonday + 20h + 10min);
  EXPECT_GT(atHour, 0.3);
  EXPECT_GT(atHour, 20 * kEvening.startsPerHour(kMonday + 8h + 10min));
  // The chance of a start grows with the wait, fast over the usual hour.
  Time now = kMonday + 20h + 10min;
  EXPECT_LT(kEvening.chanceOfStart(now - 1min, now), kEvening.chanceOfStart(now - 5min, now));
  EXPECT_GT(kEvening.chanceOfStart(now - 5min, now), 10 * kMorning.chanceOfStart(now - 5min, now));

  // Fourteen starts at fourteen different hours: no habit, whatever hours they fell on.
  std::vector<history::Broadcast> scattered;
  for (int day = 14; day >= 1; --day) {
    Time start = kMonday - day * 24h + (day * 5 % 24) * 1h + 30min;
    scattered.push_back({start, start + 2h, false, std::nullopt});
  }
  StartHabits random = StartHabits::learn(scattered, kMonday);
  double least = HUGE_VAL, most = 0;
  for (int hour = 0; hour < 24; ++hour) {
    least = std::min(least, random.startsPerHour(kMonday + hour * 1h));
    most = std::max(most, random.startsPerHour(kMonday + hour * 1h));
  }
  EXPECT_LT(most, 1.5 * least);
}

TEST(CheckPlanner, NoHistoryIsARotation) {
  Time now = kMonday + kAt2005;
  std::vector<CheckCandidate> c{{nullptr, now - 10s}, {nullptr, now - 30s}, {nullptr, now - 20s}};
  EXPECT_EQ(CheckPlanner().plan(c, now, 7), (std::vector<std::size_t>{1, 2, 0, 1, 2, 0, 1}));
}

// A long list over an evening, planned twice: the same order, and nobody waits beyond
// the floor although most of the turns go to those at their hour.
TEST(CheckPlanner, DeterministicAndNobodyWaitsBeyondTheFloor) {
  std::vector<StartHabits> habits;
  for (int i = 0; i < 300; ++i) habits.push_back(i % 3 == 0 ? StartHabits() : dailyAt(18 + i % 5, i % 60));
  Time now = kMonday + 18h;
  std::vector<CheckCandidate> candidates;
  for (int i = 0; i < 300; ++i) {
    candidates.push_back({&habits[i], now - std::chrono::seconds(i * 7 % 600), i % 50 == 0});
  }
  const int turns = 4 * 3600;
  CheckPlanner planner;
  auto order = planner.plan(candidates, now, turns);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(turns));
  EXPECT_EQ(planner.plan(candidates, now, turns), order);

  std::vector<Time> last;
  for (const auto& c : candidates) last.push_back(*c.lastCheck);
  std::chrono::seconds longest{0};
  std::map<std::size_t, int> checks;
  for (int t = 0; t < turns; ++t) {
    Time at = now + t * 1s;
    std::size_t i = order[t];
    ASSERT_FALSE(candidates[i].recording) << "turn " << t;
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::seconds>(at - last[i]));
    last[i] = at;
    ++checks[i];
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].recording) {
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::seconds>(now + turns * 1s - last[i]));
    }
  }
  EXPECT_LE(longest, 900s);
  // Those at their hour get more turns than those with no history.
  EXPECT_GT(checks[1], 2 * checks[3]);
}

}  // namespace
}  // namespace ombrix::scheduler
