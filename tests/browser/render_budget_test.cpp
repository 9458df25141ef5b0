// A render in the shared browser spends the request budget for every request its page
// makes to Douyin's hosts (not for its CDN requests), and a captcha page it renders is
// reported as a refused read. Renders learn their CPU cost and wait for their share of
// the cores.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "browser_test_support.h"
#include "core/browser/shared_browser.h"
#include "core/scheduler/browser_cpu_budget.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/read_plans.h"
#include "support/fake_douyin.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

SharedBrowserOptions optionsFor(const test::FakeDouyin& fake, scheduler::RequestBudget& budget) {
  SharedBrowserOptions options;
  config::Config config = fake.config();
  options.settings = [config] { return settingsFromConfig(config); };
  options.maxProbes = 1;
  options.budget = &budget;
  return options;
}

douyin::ProbeTimings timings() { return {60s, 3s}; }

int requestsSeenBy(const test::FakeDouyin& fake) { return static_cast<int>(fake.gate().requestTimes().size()); }

TEST(RenderBudget, APagesOwnRequestsToDouyinWaitForTurnsAndItsCdnRequestsDoNot) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.install();
  // A profile that asks the site's API three times and a CDN for an image, as the real
  // one does many times over.
  fake.page("www.douyin.com", "/user/busy",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>忙碌主播的抖音</title></head><body>"
            "<div id=\"profile\">抖音号：busy</div><img src=\"https://p3-pc.douyinpic.test/a.jpeg\">"
            "<script>for (const p of ['profile', 'post', 'live']) "
            "fetch('https://www.douyin.com/aweme/v1/web/' + p + '/?id=1').catch(function () {});</script>"
            "</body></html>");
  scheduler::RequestBudget budget({.perSecond = 4, .readsInFlight = 1});  // a turn every 250 ms
  SharedBrowser shared(optionsFor(fake, budget));
  auto page = shared.render({}, "https://www.douyin.com/user/busy", douyin::userPageReadPlan(timings()));
  ASSERT_TRUE(page.ok()) << page.error().message();
  // The page's requests reached Douyin no faster than the rate: n requests span at least
  // n - 1 turns (one turn of slack for a request that arrived late after its turn).
  auto times = fake.gate().requestTimes();
  ASSERT_GE(times.size(), 4u);
  EXPECT_GE(times.back() - times.front(), 250ms * static_cast<int>(times.size() - 2));
  for (const char* api : {"/aweme/v1/web/profile/", "/aweme/v1/web/post/", "/aweme/v1/web/live/"}) {
    EXPECT_EQ(fake.hits("www.douyin.com", api), 1) << api;
  }
  // Every request that reached Douyin was counted, the page and its icon included, and
  // nothing else: the image CDN is not Douyin's page host.
  EXPECT_GE(requestsSeenBy(fake), 4);
  EXPECT_EQ(budget.counted(), requestsSeenBy(fake));
  EXPECT_FALSE(budget.pausedUntil());
}

TEST(RenderBudget, RenderedCaptchaPagesAreRefusedReadsAndPauseTheBudget) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.install();
  fake.userPage("/user/someone", "某人", "");
  scheduler::RequestBudget budget({.perSecond = 0, .readsInFlight = 1, .firstPause = 10min});
  SharedBrowser shared(optionsFor(fake, budget));
  fake.gate().banNow(1h, test::DouyinGate::Refusal::kCaptcha);
  for (int i = 0; i < 3; ++i) {
    auto page = shared.render({}, "https://www.douyin.com/user/someone", douyin::userPageReadPlan(timings()));
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_NE(page->find("验证码"), std::string::npos);
  }
  EXPECT_TRUE(budget.pausedUntil());
  auto open = shared.openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->contexts, 0) << "a page shown a refusal is not kept";
}

TEST(RenderBudget, RendersLearnTheirCpuCostAndWaitForTheirShareOfTheCores) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.install();
  // A page whose script keeps the renderer busy for 400 ms.
  fake.page("www.douyin.com", "/user/busy",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>忙碌主播的抖音</title></head><body>"
            "<div id=\"profile\">抖音号：busy</div><script>var end = Date.now() + 400; "
            "while (Date.now() < end) {}</script></body></html>");
  scheduler::RequestBudget budget({.perSecond = 0, .readsInFlight = 1});
  scheduler::BrowserCpuBudget cpu({.cores = 1.0, .firstGuess = 0.0});
  SharedBrowserOptions options = optionsFor(fake, budget);
  options.cpuBudget = &cpu;
  SharedBrowser shared(std::move(options));
  const std::string link = "https://www.douyin.com/user/busy";
  auto first = shared.render({}, link, douyin::userPageReadPlan(timings()));
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(cpu.measured());
  EXPECT_GE(cpu.renderCost(), 0.3) << "the page's own work at least";
  EXPECT_LT(cpu.renderCost(), 30.0) << "the browser's start is not the render's";

  // A hundredth of a core: the next render may start now, the one after only much later.
  cpu.setCores(0.01);
  auto second = shared.render({}, link, douyin::userPageReadPlan(timings()));
  ASSERT_TRUE(second.ok()) << second.error().message();
  const int hitsBefore = fake.hits("www.douyin.com", "/user/busy");
  const int countedBefore = budget.counted();
  auto third = shared.render(utils::CancelToken().childWithTimeout(1s), link, douyin::userPageReadPlan(timings()));
  EXPECT_FALSE(third.ok()) << "it waited for its turn until its caller gave up";
  EXPECT_EQ(fake.hits("www.douyin.com", "/user/busy"), hitsBefore) << "and asked Douyin nothing meanwhile";
  EXPECT_EQ(budget.counted(), countedBefore);

  // A user's own action does not wait for the checks' CPU turns.
  douyin::ProbeTimings t = timings();
  browser::ReadPlan own = douyin::userPageReadPlan(t);
  own.waitForBudget = false;
  auto forUser = shared.render({}, link, own);
  EXPECT_TRUE(forUser.ok()) << forUser.error().message();
}

}  // namespace
}  // namespace ombrix::browser
