// The follow feed signed by the site's own script in the real Chromium: a page of its
// own holds the login, and the anonymous signing page never does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "browser_test_support.h"
#include "core/browser/shared_browser.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/feed_request.h"
#include "core/service/douyin/doors/signed_fetch.h"
#include "support/fake_douyin.h"
#include "support/follow_feed_answers.h"
#include "support/signing_page.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;
using test::FollowFeedAnswers;

TEST(SignedFeed, ARefusedPlainFeedIsReadSignedFromAPageHoldingTheLoginAndTheAnonymousPageStaysWithout) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  test::SigningSite site(fake);
  FollowFeedAnswers feed(fake);
  feed.mode(FollowFeedAnswers::Mode::kNeedsSignature);
  feed.pageSize(1);
  test::FeedAccount a;
  a.webRid = "615189692839";
  a.secUid = "MS4wLjABAAAAsigned";
  test::FeedAccount b = a;
  b.webRid = "615189692840";
  feed.live({a, b});
  const std::string cookie = std::string("ttwid=users-ttwid; ") + FollowFeedAnswers::kLogin;
  config::Config config = fake.config();
  config.sys.DouyinCookie = cookie;
  config::setCurrent(config);
  scheduler::RequestBudget budget({.perSecond = 0, .readsInFlight = 1});
  browser::SharedBrowserOptions options;
  options.settings = [config] { return browser::settingsFromConfig(config); };
  options.maxProbes = 2;
  options.budget = &budget;
  auto browser = std::make_unique<browser::SharedBrowser>(options);
  test::LogCapture log;

  FollowFeedReader reader;
  FeedCall call;
  call.budget = &budget;
  call.loginCookie = cookie;
  call.signedGet = signedFormWithLogin(*browser, cookie);
  FeedRound round = reader.readRound(call);
  ASSERT_EQ(round.verdict, FeedPage::Verdict::kRead) << round.why;
  EXPECT_TRUE(round.signedForm);
  ASSERT_EQ(round.entries.size(), 2u);
  EXPECT_EQ(round.entries[1].webRid, b.webRid);
  // The plain page refused, then two signed pages, each with the login of the page.
  const std::vector<std::string> cookies = feed.cookies(FollowFeedAnswers::kFeedPath);
  ASSERT_EQ(cookies.size(), 3u);
  for (const std::string& c : cookies) EXPECT_NE(c.find(FollowFeedAnswers::kLogin), std::string::npos) << c;

  // The anonymous signing page is another page: no login in its requests.
  browser::PageFetchAnswer room = signedGet(*browser, test::FakeDouyin::url("live.douyin.com", test::webEnterTarget("1")), {},
                                            SignedGetOptions{.limit = 60s});
  ASSERT_EQ(room.status, 200) << room.error;
  const auto seen = site.webEnterRequests();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.back().aBogus.empty());
  EXPECT_EQ(seen.back().cookie.find("sessionid"), std::string::npos) << seen.back().cookie;
  EXPECT_EQ(fake.hits("live.douyin.com", "/"), 2) << "one page with the login, one without";
  EXPECT_EQ(log.count("fake-login-session"), 0) << "the login is never logged";
}

}  // namespace
}  // namespace ombrix::douyin
