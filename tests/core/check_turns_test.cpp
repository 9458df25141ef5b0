// The order in which waiting watch workers are let through to the budget.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/scheduler/check_turns.h"
#include "detector_test_support.h"

namespace ombrix::scheduler {
namespace {

using namespace std::chrono_literals;
using test::eventually;

TEST(CheckTurns, WaitersGoOneAtATimeInTheChoosersOrderAndACancelledOneLeaves) {
  // The chooser prefers the highest rank among those waiting.
  const std::map<std::string, int> rank = {{"first", 0}, {"low", 1}, {"high", 3}, {"gone", 4}};
  std::mutex seenMutex;
  std::vector<std::vector<std::string>> asked;
  CheckTurns turns([&](const std::vector<CheckTurns::Waiter>& waiting, CheckTurns::Time) {
    std::size_t best = 0;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      ids.push_back(waiting[i].id);
      if (rank.at(waiting[i].id) > rank.at(waiting[best].id)) best = i;
    }
    std::lock_guard lock(seenMutex);
    asked.push_back(ids);
    return best;
  });

  // "first" holds the pass while the others arrive.
  CheckTurns::Pass first = turns.wait("first", {});
  ASSERT_TRUE(first);
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto go = [&](const std::string& id, const utils::CancelToken& cancel) {
    CheckTurns::Pass pass = turns.wait(id, cancel);
    std::lock_guard lock(orderMutex);
    order.push_back(pass ? id : "(" + id + " left)");
  };
  utils::CancelToken leave;
  std::vector<std::jthread> waiters;
  waiters.emplace_back(go, "low", utils::CancelToken());
  waiters.emplace_back(go, "gone", leave);
  waiters.emplace_back(go, "high", utils::CancelToken());
  std::this_thread::sleep_for(300ms);  // all three wait (a slower start only tests less)
  {
    std::lock_guard lock(orderMutex);
    EXPECT_TRUE(order.empty());  // nobody goes while the pass is out
  }
  leave.cancel();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(orderMutex);
    return order.size() == 1;
  }));
  first.release();
  waiters.clear();  // joins
  EXPECT_EQ(order, (std::vector<std::string>{"(gone left)", "high", "low"}));
  // A lone waiter goes without asking the chooser.
  std::lock_guard lock(seenMutex);
  for (const auto& ids : asked) EXPECT_GE(ids.size(), 2u);
}

TEST(CheckTurns, TheChooserSeesWhenEachWaiterLastWent) {
  std::vector<CheckTurns::Waiter> seen;
  CheckTurns turns([&](const std::vector<CheckTurns::Waiter>& waiting, CheckTurns::Time) {
    seen = waiting;
    return std::size_t{0};
  });
  const auto before = std::chrono::system_clock::now();
  { CheckTurns::Pass a = turns.wait("a", {}); }
  CheckTurns::Pass hold = turns.wait("c", {});
  std::jthread a([&] { (void)turns.wait("a", {}); });
  std::jthread b([&] { (void)turns.wait("b", {}); });
  std::this_thread::sleep_for(300ms);
  hold.release();
  a.join();
  b.join();
  ASSERT_GE(seen.size(), 2u);
  for (const CheckTurns::Waiter& w : seen) {
    if (w.id == "a") {
      ASSERT_TRUE(w.lastPass);
      EXPECT_GE(*w.lastPass, before);
    } else {
      EXPECT_FALSE(w.lastPass) << w.id;
    }
  }
}

}  // namespace
}  // namespace ombrix::scheduler
