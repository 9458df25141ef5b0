// A browser context whose creation is answered only after its call gave up is disposed
// of when the answer comes: the real Chromium, stopped while the call waits.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/browser/browser_launch.h"
#include "core/browser/devtools_connection.h"
#include "core/browser/page_read.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kChromium = "/usr/bin/chromium";

TEST(LateContext, AContextCreatedAfterItsCallGaveUpIsDisposed) {
  auto browser = launchBrowser(kChromium, headlessSwitches(), utils::CancelToken().childWithTimeout(60s));
  ASSERT_TRUE(browser.ok()) << browser.error().message();
  const int pid = browser.value()->pid();
  DevToolsConnection connection(browser.value()->channel());
  auto contexts = [&]() -> int {
    auto listed = connection.call(utils::CancelToken().childWithTimeout(30s), "Target.getBrowserContexts");
    EXPECT_TRUE(listed.ok()) << listed.error().message();
    return listed.ok() ? static_cast<int>(listed->value("browserContextIds", nlohmann::json::array()).size()) : -1;
  };
  ASSERT_EQ(contexts(), 0);

  std::atomic<bool> answered{false};
  auto dispose = disposeLateContext(connection);
  auto late = [&](const nlohmann::json& result) {
    answered = true;
    dispose(result);
  };
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  auto created = connection.call(utils::CancelToken().childWithTimeout(1s), "Target.createBrowserContext",
                                 {{"disposeOnDetach", true}}, {}, late);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_FALSE(created.ok()) << "answered by a stopped browser";

  // The browser now creates it and answers; the answer has nobody waiting for it.
  for (auto until = Clock::now() + 30s; !answered && Clock::now() < until;) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(answered) << "the late answer never reached its handler";
  int open = contexts();
  for (auto until = Clock::now() + 30s; open != 0 && Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    open = contexts();
  }
  EXPECT_EQ(open, 0) << "the late context was left open";
}

}  // namespace
}  // namespace ombrix::browser
