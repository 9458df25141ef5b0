/*
 * Checks CancelToken, a copyable handle to shared state from which child() and childWithTimeout()
 * grow a tree. Cancellations and deadlines pass from a token down to its descendants; they wake
 * threads blocked in waitFor() and run the callbacks given to onCancel(). A callback stays
 * registered only while its CancelRegistration lives. The hour-long waits make a lost wake-up show
 * as a hanging test, since a correct run ends them within milliseconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/utils/cancel_token.h"

namespace ombrix::utils {
namespace {

using namespace std::chrono_literals;

TEST(CancelToken, CancellingAParentReachesEveryDescendantButNeverTheParent) {
  CancelToken root;
  CancelToken child = root.child();
  CancelToken grandchild = child.child();
  CancelToken sibling = root.child();

  child.cancel();
  EXPECT_TRUE(child.isCancelled());
  EXPECT_TRUE(grandchild.isCancelled());
  EXPECT_FALSE(root.isCancelled());
  EXPECT_FALSE(sibling.isCancelled());

  root.cancel();
  root.cancel();  // a second call does nothing
  EXPECT_TRUE(sibling.isCancelled());
  EXPECT_EQ(sibling.reason(), CancelReason::kCancelled);
  // A child of a cancelled token starts cancelled.
  EXPECT_TRUE(root.child().isCancelled());
}

TEST(CancelToken, CopiesShareOneState) {
  CancelToken token;
  CancelToken copy = token;
  copy.cancel();
  EXPECT_TRUE(token.isCancelled());
}

TEST(CancelToken, ADeadlineChildExpiresWithoutTouchingItsParent) {
  CancelToken root;
  CancelToken limited = root.childWithTimeout(20ms);
  CancelToken inner = limited.childWithTimeout(1h);
  EXPECT_FALSE(limited.isCancelled());
  // The earliest limit on the path to the root counts.
  EXPECT_EQ(inner.deadline(), limited.deadline());
  // An expired deadline counts as a cancellation, hence true; reason() is what tells the two
  // apart.
  EXPECT_TRUE(limited.waitFor(1h));  // returns at the limit, not after an hour
  EXPECT_EQ(limited.reason(), CancelReason::kDeadline);
  EXPECT_EQ(inner.reason(), CancelReason::kDeadline);
  EXPECT_FALSE(root.isCancelled());
  EXPECT_FALSE(root.deadline().has_value());
}

TEST(CancelToken, WaitForSleepsFullyOrEndsOnCancellationFromAnotherThread) {
  CancelToken token;
  auto start = std::chrono::steady_clock::now();
  // False means that the full time passed without a cancellation.
  EXPECT_FALSE(token.waitFor(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  CancelToken parent;
  CancelToken child = parent.child();
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    parent.cancel();
  });
  EXPECT_TRUE(child.waitFor(1h));  // woken by the parent, not after an hour
  canceller.join();
}

TEST(CancelToken, CallbacksRunOnceAndNotAfterTheirRegistrationWent) {
  CancelToken parent;
  CancelToken token = parent.child();
  int kept = 0;
  int dropped = 0;
  // The handle has to be kept: dropping it unregisters the callback, as the scope below does.
  auto registration = token.onCancel([&] { ++kept; });
  { auto gone = token.onCancel([&] { ++dropped; }); }
  parent.cancel();
  // The token was already cancelled through its parent, so this must not run the callback again.
  token.cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  auto afterwards = token.onCancel([&] { ++late; });  // runs at once
  EXPECT_EQ(late, 1);
}

TEST(CancelToken, UnregisteringWaitsForACallbackRunningOnAnotherThread) {
  CancelToken token;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto registration = token.onCancel([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([&] { token.cancel(); });
  while (!entered) std::this_thread::yield();
  // The loop above ends as soon as the callback has begun, so it is most likely still in its 50 ms
  // sleep here. If reset() returned early, finished could still be false, and a callback could go
  // on using captured variables that its owner had destroyed.
  registration.reset();
  // Whatever the callback used may go now.
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(CancelToken, ManyThreadsCancellingAndRegisteringAtOnce) {
  CancelToken root;
  std::atomic<int> calls{0};
  std::vector<CancelToken> children;
  // Holding the handles here keeps all fifty callbacks registered until the threads are joined.
  std::vector<CancelRegistration> registrations;
  for (int i = 0; i < 50; ++i) {
    children.push_back(root.child());
    registrations.push_back(children.back().onCancel([&] { ++calls; }));
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { root.cancel(); });
  // These eight children can be cancelled from two sides at once, by their own thread and through
  // the root. Each callback must still count once, giving 50 and not up to 58. The index is
  // captured by value because the loop changes it while threads start.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { children[i].cancel(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 50);
  for (const auto& c : children) EXPECT_TRUE(c.isCancelled());
}

}  // namespace
}  // namespace ombrix::utils
