/*
 * Checks how BrowserCpuBudget spaces browser renders so that their CPU cost fits a share of cores.
 * The gap between two turns is the render cost, guessed or measured, divided by the cores.
 * reserve() takes a time and returns when the turn may go, while waitTurn() blocks until then or
 * until its token is cancelled. Tests hand reserve() one captured time point, so gaps are exact
 * without sleeping; only the cancellation test waits in real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/scheduler/browser_cpu_budget.h"

namespace ombrix::scheduler {
namespace {

using namespace std::chrono_literals;
using Clock = BrowserCpuBudget::Clock;

double secondsAfter(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration<double>(t - start).count();
}

TEST(BrowserCpuBudget, RendersStartNoFasterThanTheCoresPayForTheirCost) {
  struct Case {
    const char* name;
    double cores;
    double cost;  // measured before the turns; < 0: none measured (the first guess, 3)
    double spacing;  // seconds between two turns asked for at once
  };
  const Case cases[] = {
      {"one core, 4 CPU-s renders", 1.0, 4.0, 4.0},
      {"half a core", 0.5, 2.0, 4.0},
      {"two cores", 2.0, 3.0, 1.5},
      {"nothing measured yet: the first guess", 1.0, -1, 3.0},
      {"no budget", 0.0, 5.0, 0.0},
  };
  for (const Case& c : cases) {
    BrowserCpuBudget budget({.cores = c.cores, .firstGuess = 3.0});
    // When this is skipped, firstGuess stays in force, so the fourth case is spaced 3 / 1 = 3 s.
    if (c.cost >= 0) budget.noteRenderCost(c.cost);
    const Clock::time_point start = Clock::now();
    EXPECT_DOUBLE_EQ(secondsAfter(start, budget.reserve(start)), 0.0) << c.name << ": the first goes at once";
    // Calls with the same start queue behind each other: 3 CPU-s on two cores puts the three turns
    // at 0, 1.5 and 3 s.
    EXPECT_NEAR(secondsAfter(start, budget.reserve(start)), c.spacing, 1e-6) << c.name;
    EXPECT_NEAR(secondsAfter(start, budget.reserve(start)), 2 * c.spacing, 1e-6) << c.name;
  }
}

TEST(BrowserCpuBudget, AnIdleBudgetSavesNoTurnsForABurst) {
  BrowserCpuBudget budget({.cores = 1.0});
  budget.noteRenderCost(2.0);
  const Clock::time_point start = Clock::now();
  (void)budget.reserve(start);
  const Clock::time_point later = start + 60s;
  EXPECT_EQ(budget.reserve(later), later);
  // Were idle time credited, 60 s at 2 s a turn would let thirty renders go together.
  EXPECT_NEAR(secondsAfter(later, budget.reserve(later)), 2.0, 1e-6) << "the long pause bought one turn, not thirty";
}

TEST(BrowserCpuBudget, TheCostIsAMovingAverageThatIgnoresNonsense) {
  BrowserCpuBudget budget({.cores = 1.0, .firstGuess = 3.0, .weight = 0.5});
  EXPECT_FALSE(budget.measured());
  EXPECT_DOUBLE_EQ(budget.renderCost(), 3.0);
  budget.noteRenderCost(4.0);
  EXPECT_TRUE(budget.measured());
  EXPECT_DOUBLE_EQ(budget.renderCost(), 4.0) << "the first measurement replaces the guess";
  // Weight 0.5 gives 0.5 * 4 + 0.5 * 2 = 3.
  budget.noteRenderCost(2.0);
  EXPECT_DOUBLE_EQ(budget.renderCost(), 3.0);
  budget.noteRenderCost(-1.0);
  // A NaN let into the average would stay in it for good, and -1 would pull it down to 1.
  budget.noteRenderCost(std::nan(""));
  EXPECT_DOUBLE_EQ(budget.renderCost(), 3.0);
}

TEST(BrowserCpuBudget, ChangedCoresApplyToTheNextTurn) {
  BrowserCpuBudget budget({.cores = 1.0});
  budget.noteRenderCost(2.0);
  budget.setCores(0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(budget.reserve(start), start);
  EXPECT_EQ(budget.reserve(start), start) << "0 cores: no budget";
  budget.setCores(4.0);
  EXPECT_DOUBLE_EQ(budget.cores(), 4.0);
  (void)budget.reserve(start);
  // The discarded reserve() took the immediate turn, so this one shows the gap: 2 CPU-s / 4 cores
  // = 0.5 s.
  EXPECT_NEAR(secondsAfter(start, budget.reserve(start)), 0.5, 1e-6);
  budget.setCores(-2);
  EXPECT_DOUBLE_EQ(budget.cores(), 0.0) << "a negative share is none";
}

TEST(BrowserCpuBudget, ACancelledWaitEndsAtOnceAndGivesItsTurnBack) {
  BrowserCpuBudget budget({.cores = 1.0});
  budget.noteRenderCost(600.0);  // ten minutes between turns
  utils::CancelToken first;
  ASSERT_TRUE(budget.waitTurn(first)) << "the first turn is now";

  utils::CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(budget.waitTurn(cancel));
  canceller.join();
  EXPECT_LT(Clock::now() - start, 60s);
  // The given-back turn is the next one again, not one behind it.
  const Clock::time_point now = Clock::now();
  // The next turn lies 600 s after the first. Had the cancelled wait kept its place, this would be
  // about 1200 s.
  EXPECT_LT(secondsAfter(now, budget.reserve(now)), 601.0);
}

}  // namespace
}  // namespace ombrix::scheduler
