/*
 * Exercises the scheduler's two throttles with real threads and real time: a cap on how many
 * holders run at once, and a minimum spacing between turns. Both hand out turns through a blocking
 * acquire that takes a cancel token and reports whether the turn was got. The sleeps set up the
 * order in which threads start waiting, so the checks depend on them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/scheduler/probe_slots.h"
#include "core/scheduler/request_pacer.h"

namespace ombrix::scheduler {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProbeSlots, NeverMoreInFlightThanTheCapAndACancelledWaiterLeavesTheQueue) {
  ProbeSlots slots(2);
  std::atomic<int> inFlight{0};
  std::atomic<int> peak{0};
  std::vector<std::thread> probes;
  for (int i = 0; i < 6; ++i) {
    probes.emplace_back([&] {
      ProbeSlots::Slot slot = slots.acquire({});
      ASSERT_TRUE(slot.held());
      int now = ++inFlight;
      // A failed exchange reloads seen, so the loop ends once peak is at least now: with now 2 and
      // seen 1 it stores 2, or stops if another thread did so first.
      for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      // Holding the slot makes probes overlap; without it they could run one by one and peak stay
      // at 1.
      std::this_thread::sleep_for(30ms);
      --inFlight;
    });
  }
  for (auto& t : probes) t.join();
  EXPECT_EQ(peak, 2);
  EXPECT_EQ(slots.inUse(), 0);

  // Both slots taken: a waiter gives up when cancelled, and the one behind it is served.
  ProbeSlots::Slot a = slots.acquire({});
  ProbeSlots::Slot b = slots.acquire({});
  utils::CancelToken giveUp;
  auto abandoned = std::async(std::launch::async, [&] { return slots.acquire(giveUp).held(); });
  std::this_thread::sleep_for(50ms);
  auto behind = std::async(std::launch::async, [&] { return slots.acquire({}).held(); });
  std::this_thread::sleep_for(50ms);
  giveUp.cancel();
  EXPECT_FALSE(abandoned.get());
  a.release();
  ASSERT_EQ(behind.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(behind.get());
}

TEST(RequestPacer, SpacesRequestsAtTheRateAndACancelledWaitTakesNoTurn) {
  RequestPacer pacer(10);  // one every 100 ms
  auto start = Clock::now();
  // Six turns have five gaps of 100 ms, hence the 500 ms floor.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pacer.acquire({}));
  // The first goes at once, each later one 100 ms after the one before.
  EXPECT_GE(Clock::now() - start, 500ms);

  RequestPacer slow(0.1);  // one every 10 s
  // Uses up the immediate turn, so the next acquire is still waiting when the cancel comes after
  // 100 ms.
  ASSERT_TRUE(slow.acquire({}));
  utils::CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  EXPECT_FALSE(slow.acquire(cancel));
  canceller.join();

  // A rate of 0 means no spacing.
  RequestPacer unpaced(0);
  start = Clock::now();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(unpaced.acquire({}));
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace ombrix::scheduler
