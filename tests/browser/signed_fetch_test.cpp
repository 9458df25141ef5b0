// Requests signed by the site's own script in a kept page of the real Chromium, against
// a fake Douyin that refuses unsigned calls.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser_test_support.h"
#include "core/browser/shared_browser.h"
#include "core/detector/watch_probe.h"
#include "core/http/request.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/doors.h"
#include "core/service/douyin/doors/signed_fetch.h"
#include "support/fake_douyin.h"
#include "support/signing_page.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kLive = "live.douyin.com";

class SignedFetch : public ::testing::Test {
 protected:
  SignedFetch() : site_(fake_) {
    log::setEchoToStdout(false);
    config::Config config = fake_.config();
    // A login the signed requests must never carry: they go with the page's own cookies.
    config.sys.DouyinCookie = "sessionid=login-secret; sid_tt=login-secret";
    config::setCurrent(config);
    browser::SharedBrowserOptions options;
    options.settings = [config] { return browser::settingsFromConfig(config); };
    options.maxProbes = 2;
    options.budget = &budget_;
    browser_ = std::make_unique<browser::SharedBrowser>(options);
  }

  [[nodiscard]] browser::PageFetchAnswer get(const std::string& path, const utils::CancelToken& cancel = {},
                                             SignedGetOptions options = quick()) {
    return signedGet(*browser_, test::FakeDouyin::url(kLive, path), cancel, options);
  }
  // Generous: only keeps a broken run from hanging.
  static SignedGetOptions quick() {
    SignedGetOptions options;
    options.limit = 60s;
    return options;
  }

  test::FakeDouyin fake_;
  test::SigningSite site_;
  // No rate, so that the tests wait for nothing; one read in flight, as the program has
  // by default; the first blocked answer starts a pause.
  scheduler::RequestBudget budget_{{.perSecond = 0, .readsInFlight = 1, .blockedInARow = 1}};
  std::unique_ptr<browser::SharedBrowser> browser_;  // after the budget it spends
};

TEST_F(SignedFetch, AnUnsignedCallComesBackEmptyAndTheSignedOneGetsTheRoomWithThePagesCookies) {
  const std::string target = test::webEnterTarget("7301234567");
  utils::Request plain;
  plain.Url = test::FakeDouyin::url(kLive, target);
  utils::Response refused = plain.Send();
  ASSERT_EQ(refused.StatusCode, 200) << refused.Error;
  EXPECT_TRUE(refused.Text.empty()) << refused.Text;

  const std::int64_t before = budget_.counted();
  browser::PageFetchAnswer answer = get(target);
  ASSERT_EQ(answer.status, 200) << answer.error;
  EXPECT_TRUE(answer.error.empty()) << answer.error;
  auto room = nlohmann::json::parse(answer.body, nullptr, false);
  ASSERT_FALSE(room.is_discarded()) << answer.body.substr(0, 300);
  EXPECT_EQ(room.value("status_code", -1), 0);
  EXPECT_EQ(room["data"].value("room_status", -1), 2);
  EXPECT_EQ(budget_.counted() - before, 2) << "the page's opening and the fetch, each counted";

  auto seen = site_.webEnterRequests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].aBogus.empty());
  EXPECT_FALSE(seen[1].aBogus.empty()) << seen[1].target;
  EXPECT_EQ(seen[1].target.find(target), 0u) << "the signature is added to the request, which stays whole: "
                                              << seen[1].target;
  EXPECT_NE(seen[1].cookie.find(std::string("ttwid=") + test::SigningSite::kTtwid), std::string::npos)
      << seen[1].cookie;
  EXPECT_EQ(seen[1].cookie.find("login-secret"), std::string::npos) << seen[1].cookie;

  // As a door calls it, holding the budget's one read already: the same page signs again
  // and the fetch spends that read alone.
  {
    scheduler::RequestBudget::Read read = budget_.acquire({});
    ASSERT_TRUE(read.held());
    SignedGetOptions held = quick();
    held.readHeld = true;
    browser::PageFetchAnswer again = get(target, {}, held);
    EXPECT_EQ(again.status, 200) << again.error;
    EXPECT_FALSE(again.body.empty());
  }
  EXPECT_EQ(budget_.counted() - before, 3);
  EXPECT_EQ(fake_.hits(kLive, "/"), 1) << "the kept page was opened again";
  seen = site_.webEnterRequests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].aBogus.empty());
  EXPECT_NE(seen[2].aBogus, seen[1].aBogus) << "not signed by the page's same script run";
}

// A fetch that does not end is ended by its time limit or its caller, with an error;
// the page it ran in is not kept, and the next call opens a fresh one.
TEST_F(SignedFetch, ACancelledOrTimedOutCallReturnsWithAnErrorAndTheNextOneStillSigns) {
  fake_.stall(kLive, "/webcast/stall/", "application/json");
  ASSERT_EQ(get(test::webEnterTarget("1")).status, 200);

  SignedGetOptions short_limit = quick();
  short_limit.limit = 1s;
  auto timed = std::async(std::launch::async, [&] { return get("/webcast/stall/", {}, short_limit); });
  ASSERT_EQ(timed.wait_for(60s), std::future_status::ready);
  browser::PageFetchAnswer late = timed.get();
  EXPECT_EQ(late.status, 0);
  EXPECT_FALSE(late.error.empty());
  EXPECT_EQ(fake_.hits(kLive, "/webcast/stall/"), 1);

  utils::CancelToken stop;
  auto cancelled = std::async(std::launch::async, [&] { return get("/webcast/stall/", stop); });
  for (auto until = Clock::now() + 60s; fake_.hits(kLive, "/webcast/stall/") < 2 && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(fake_.hits(kLive, "/webcast/stall/"), 2);
  stop.cancel();
  ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
  browser::PageFetchAnswer ended = cancelled.get();
  EXPECT_EQ(ended.status, 0);
  EXPECT_FALSE(ended.error.empty());

  browser::PageFetchAnswer after = get(test::webEnterTarget("2"));
  EXPECT_EQ(after.status, 200) << after.error;
  EXPECT_FALSE(after.body.empty());
  EXPECT_EQ(fake_.hits(kLive, "/"), 3) << "a page whose fetch was given up is not kept";
}

// Whatever the site answers comes back as it is, in the one kept page; a refusal closes
// the page and tells the budget.
TEST_F(SignedFetch, AnswersOfAnyShapeComeBackAsTheyAre) {
  fake_.page(kLive, "/webcast/html/", "<html><body>not json</body></html>");
  fake_.route(kLive, "/webcast/error/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("server trouble", "text/plain");
  });
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/webcast/missing/", 404, "not found: live.douyin.com/webcast/missing/"},
      {"/webcast/html/?x=1", 200, "<html><body>not json</body></html>"},
      {"/webcast/error/", 500, "server trouble"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    browser::PageFetchAnswer answer = get(c.path);
    EXPECT_EQ(answer.status, c.status) << answer.error;
    EXPECT_EQ(answer.body, c.body);
    EXPECT_TRUE(answer.error.empty()) << answer.error;
  }
  EXPECT_EQ(fake_.hits(kLive, "/"), 1);
  EXPECT_FALSE(budget_.pausedUntil().has_value());

  fake_.route(kLive, "/webcast/banned/", [](const httplib::Request&, httplib::Response& res) { res.status = 444; });
  browser::PageFetchAnswer banned = get("/webcast/banned/");
  EXPECT_EQ(banned.status, 444) << banned.error;
  EXPECT_TRUE(budget_.pausedUntil().has_value()) << "a refusal counts toward the pause";
  auto open = browser_->openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->pages, 0) << "the page that was refused is still kept";
}

// Only Douyin's own hosts, over https, are fetched by its pages: the page's cookies go
// with the fetch.
TEST_F(SignedFetch, OtherAddressesAreRefusedWithoutABrowser) {
  for (const std::string url : {"https://example.com/webcast/room/web/enter/", "http://live.douyin.com/webcast/x/",
                                "file:///etc/passwd", "https://user@live.douyin.com/webcast/x/"}) {
    SCOPED_TRACE(url);
    browser::PageFetchAnswer answer = signedGet(*browser_, url, {}, quick());
    EXPECT_EQ(answer.status, 0);
    EXPECT_FALSE(answer.error.empty());
  }
  EXPECT_FALSE(browser_->browserPid().has_value());
  EXPECT_EQ(budget_.counted(), 0);
}

// A check while Douyin refuses unsigned calls: its web/enter door asks the kept page,
// gets the room signed, and no page of the room is read or rendered.
TEST_F(SignedFetch, ACheckReadsTheRoomThroughTheSignedFormOfItsDoor) {
  Doors doors;
  WatchProbeOptions o;
  o.roomProbe = RoomProbe::kHttpFirst;
  o.doors = &doors;
  o.budget = &budget_;
  o.shared = browser_.get();
  o.signedGet = signedFormIn(*browser_);
  o.recordQuality = "原画";
  const std::string rid = "7301234567";
  WatchProbe p = probeStreamer("https://live.douyin.com/" + rid, {}, o);
  EXPECT_EQ(p.outcome, WatchProbe::Outcome::kOffline);
  EXPECT_EQ(p.door, "web_enter");
  EXPECT_EQ(fake_.hits(kLive, "/" + rid), 0) << "the room's page was read";
  const auto requests = site_.webEnterRequests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(requests.front().aBogus.empty());
  EXPECT_FALSE(requests.back().aBogus.empty()) << "the last ask was not signed";
  EXPECT_EQ(requests.back().cookie.find("sessionid"), std::string::npos) << requests.back().cookie;
}

}  // namespace
}  // namespace ombrix::douyin
