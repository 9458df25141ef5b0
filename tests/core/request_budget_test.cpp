// The request budget: pauses after blocked reads that grow and end with a good one,
// reads that wait them out, one read in flight, and a rendered page's own requests
// charged against the rate.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/scheduler/request_budget.h"
#include "core/scheduler/request_pacer.h"

namespace ombrix::scheduler {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

RequestBudget::Options quick() {
  return {.perSecond = 0, .readsInFlight = 0, .blockedInARow = 3, .firstPause = 200ms, .longestPause = 700ms};
}

// The pause that one more blocked read starts (zero: none), measured from just before it.
Clock::duration pauseAfterBlocked(RequestBudget& budget) {
  Clock::time_point before = Clock::now();
  budget.reportBlocked();
  auto until = budget.pausedUntil();
  return until ? *until - before : Clock::duration::zero();
}

void waitOut(RequestBudget& budget) {
  while (auto until = budget.pausedUntil()) std::this_thread::sleep_until(*until + 1ms);
}

TEST(RequestBudget, ThreeBlockedReadsPauseAndEachFurtherPauseDoublesUpToTheLongest) {
  RequestBudget budget(quick());
  EXPECT_EQ(pauseAfterBlocked(budget), Clock::duration::zero());
  EXPECT_EQ(pauseAfterBlocked(budget), Clock::duration::zero());
  // Bounds a step apart: each pause is at least its length and less than the next one.
  for (auto expected : {200ms, 400ms, 700ms, 700ms}) {
    Clock::duration pause = pauseAfterBlocked(budget);
    EXPECT_GE(pause, expected);
    EXPECT_LT(pause, expected + 200ms) << "expected " << expected.count() << " ms";
    // Reads that were under way when the pause began add nothing.
    Clock::time_point until = *budget.pausedUntil();
    budget.reportBlocked();
    EXPECT_EQ(*budget.pausedUntil(), until);
    waitOut(budget);
  }
}

TEST(RequestBudget, AGoodReadEndsTheSeries) {
  RequestBudget budget(quick());
  for (int i = 0; i < 3; ++i) budget.reportBlocked();
  ASSERT_TRUE(budget.pausedUntil());
  waitOut(budget);
  budget.reportGood();
  // Three in a row again before the first pause, which is the first length again.
  EXPECT_EQ(pauseAfterBlocked(budget), Clock::duration::zero());
  budget.reportGood();
  EXPECT_EQ(pauseAfterBlocked(budget), Clock::duration::zero());
  EXPECT_EQ(pauseAfterBlocked(budget), Clock::duration::zero());
  Clock::duration pause = pauseAfterBlocked(budget);
  EXPECT_GE(pause, 200ms);
  EXPECT_LT(pause, 400ms);
}

TEST(RequestBudget, NoReadIsGrantedDuringAPauseAndACancelledWaitGetsNone) {
  RequestBudget budget(quick());
  for (int i = 0; i < 3; ++i) budget.reportBlocked();
  Clock::time_point until = *budget.pausedUntil();
  RequestBudget::Read read = budget.acquire({});
  EXPECT_TRUE(read.held());
  EXPECT_GE(Clock::now(), until);

  budget.reportBlocked();  // after a pause one is enough
  ASSERT_TRUE(budget.pausedUntil());
  utils::CancelToken stop;
  auto waiting = std::async(std::launch::async, [&] { return budget.acquire(stop).held(); });
  stop.cancel();
  EXPECT_FALSE(waiting.get());
}

TEST(RequestBudget, OneReadInFlightAtTheDefaultAndTheRestWaitForIt) {
  RequestBudget budget({.perSecond = 0, .readsInFlight = 1});
  RequestBudget::Read first = budget.acquire({});
  ASSERT_TRUE(first.held());
  auto second = std::async(std::launch::async, [&] { return budget.acquire({}).held(); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  first.release();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(second.get());

  // No cap: both at once.
  budget.configure(0, 0);
  RequestBudget::Read a = budget.acquire({});
  auto b = std::async(std::launch::async, [&] { return budget.acquire({}).held(); });
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(b.get());
}

TEST(RequestBudget, ChargedRequestsPushTheNextTurnBackAndAreCounted) {
  RequestBudget budget({.perSecond = 10, .readsInFlight = 0});  // a turn every 100 ms
  ASSERT_TRUE(budget.acquire({}).held());
  budget.charge(5);  // a rendered page asked five more times
  Clock::time_point before = Clock::now();
  ASSERT_TRUE(budget.acquire({}).held());
  // The first turn's 100 ms and the five charged ones, less what passed before `before`.
  EXPECT_GE(Clock::now() - before, 500ms);
  EXPECT_EQ(budget.counted(), 7);
}

}  // namespace
}  // namespace ombrix::scheduler
