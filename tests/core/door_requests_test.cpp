// How a door is asked against the fake Douyin: the anonymous cookie, the login cookies
// kept out, the signed form, the budget; and what the doors' health does with the
// answers, on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/http/request.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/profile.h"
#include "core/service/douyin/doors/reflow.h"
#include "core/service/douyin/doors/web_enter.h"
#include "core/service/douyin/stream_data.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using douyin::Door;
using douyin::DoorAnswer;
using Verdict = DoorAnswer::Verdict;
using test::DoorAnswers;

// A clock the test moves.
struct TestClock {
  douyin::DoorHealth::Clock::time_point at = douyin::DoorHealth::Clock::now();
  // The function returned refers to this object, so the clock has to outlive whatever was given
  // it, and moving `at` takes effect at the next reading.
  douyin::DoorHealth::Now now() {
    return [this] { return at; };
  }
};

// Each test asks a door directly with the ask functions, then looks at what reached the fake site:
// the number of requests, the cookies sent, and the health left in doors_.
class DoorRequests : public ::testing::Test {
 protected:
  DoorRequests() {
    fake_.install();
    room_.webRid = "615189692839";
    room_.secUid = "MS4wLjABAAAAdoor";
    room_.nickname = "门主播";
    answers_.room(room_);
  }
  // Made anew for each ask, with no budget. signer_ is empty unless a test sets it, which means
  // that there is no signed form to fall back on; set it before calling this.
  douyin::DoorCall call() { return {doors_, nullptr, {}, signer_, {}}; }

  test::FakeDouyin fake_;
  DoorAnswers answers_{fake_};
  test::DoorRoomOptions room_;
  TestClock clock_;
  // Takes its time from clock_, which therefore has to be declared earlier.
  douyin::Doors doors_{clock_.now()};
  douyin::SignedGet signer_;
};

// The ttwid comes from the front page, fetched before the first ask and then shared by all three
// doors: web/enter causes one fetch, reflow none, and the profile a second one because the
// cookie's time has run out by then.
TEST_F(DoorRequests, ALiveRoomIsReadWithTheAnonymousCookieFetchedFirst) {
  DoorAnswer a = douyin::askWebEnter(room_.webRid, call());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_TRUE(a.room.live);
  EXPECT_EQ(a.room.name, room_.nickname);
  EXPECT_EQ(a.room.streams.HlsPullUrlMap.FULL_HD1, room_.hlsFullHd);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/"), 1);
  auto cookies = answers_.cookies(DoorAnswers::kWebEnterPath);
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_NE(cookies[0].find(std::string("ttwid=") + DoorAnswers::kTtwid), std::string::npos) << cookies[0];

  // Kept: the next ask fetches no cookie.
  ASSERT_EQ(douyin::askReflow(room_.secUid, call()).verdict, Verdict::kRoom);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/"), 1);
  // Until it is old.
  clock_.at += douyin::AnonymousCookie::kKeep;
  ASSERT_EQ(douyin::askProfile(room_.secUid, call()).verdict, Verdict::kRoom);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/"), 2);
}

// Six asks start with no cookie stored. One fetch has to serve them all, and those that did not
// make it must wait for the result: going ahead without a cookie would fail the check on the
// cookies below.
TEST_F(DoorRequests, ChecksStartingTogetherFetchTheCookieOnce) {
  std::vector<std::thread> checks;
  std::atomic<int> read{0};
  for (int i = 0; i < 6; ++i) {
    checks.emplace_back([&] {
      // Threads only count successes, and the main thread compares after joining, so an ask that
      // failed shows up as a total below 6.
      if (douyin::askWebEnter(room_.webRid, call()).verdict == Verdict::kRoom) ++read;
    });
  }
  for (auto& t : checks) t.join();
  EXPECT_EQ(read, 6);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/"), 1);
  for (const std::string& cookie : answers_.cookies(DoorAnswers::kWebEnterPath)) {
    EXPECT_NE(cookie.find(std::string("ttwid=") + DoorAnswers::kTtwid), std::string::npos) << cookie;
  }
}

// A cookie the site no longer accepts is replaced within the same ask: sent once with the stale
// value, refused, front page fetched, sent again with the new one.
TEST_F(DoorRequests, AMissingCookieFetchesTheTtwidAndAsksOnceMore) {
  answers_.refuse(DoorAnswers::kWebEnterPath, test::DoorRefusal::kNoCookie);
  // Storing a cookie first suppresses the usual fetch before the ask, so the single front page hit
  // below is the one caused by the refusal.
  doors_.cookie().store("stale-ttwid");
  DoorAnswer a = douyin::askWebEnter(room_.webRid, call());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  auto cookies = answers_.cookies(DoorAnswers::kWebEnterPath);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_NE(cookies[0].find("ttwid=stale-ttwid"), std::string::npos);
  EXPECT_NE(cookies[1].find(std::string("ttwid=") + DoorAnswers::kTtwid), std::string::npos);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/"), 1);
  // The second try answered, so the refusal of the first leaves no mark on the door.
  EXPECT_FALSE(doors_.health().skipped(Door::kWebEnter));
}

// The limit of that repair: when the front page yields no new ttwid, asking again would send the
// same cookie, so the ask stops after one request and the door counts as broken.
TEST_F(DoorRequests, ACookieThatStillDoesNotServeLeavesTheDoorBroken) {
  answers_.refuse(DoorAnswers::kWebEnterPath, test::DoorRefusal::kNoCookie);
  // The front page sets no cookie.
  fake_.page("live.douyin.com", "/", "<html><body></body></html>");
  doors_.cookie().store("stale-ttwid");
  EXPECT_EQ(douyin::askWebEnter(room_.webRid, call()).verdict, Verdict::kBroken);
  EXPECT_EQ(answers_.cookies(DoorAnswers::kWebEnterPath).size(), 1u);  // nothing new to ask with
  EXPECT_TRUE(doors_.health().skipped(Door::kWebEnter));
}

// A user's configured cookie is passed on to the site, but without the parts that identify their
// login. This holds for the three doors and for the ordinary room page alike.
TEST_F(DoorRequests, LoginCookiesNeverReachTheDoorsNorThePageRead) {
  config::Config c = fake_.config();
  c.sys.DouyinCookie =
      "sessionid=SECRET1; sessionid_ss=SECRET2; sid_tt=SECRET3; sid_guard=SECRET4; uid_tt=SECRET5; "
      "uid_tt_ss=SECRET6; passport_csrf_token=SECRET7; odin_tt=SECRET8; ssid_ucp_v1=SECRET9; msToken=kept; "
      "ttwid=configured";
  config::setCurrent(c);
  std::vector<std::string> pageCookies;
  std::mutex pageMutex;
  test::LiveRoomPageOptions page;
  page.nickname = room_.nickname;
  const std::string html = test::liveRoomPage(page);
  fake_.route("live.douyin.com", "/" + room_.webRid, [&](const httplib::Request& req, httplib::Response& res) {
    // The handler runs on the fake server's side, not on the test's thread, hence the lock.
    std::lock_guard lock(pageMutex);
    pageCookies.push_back(req.get_header_value("Cookie"));
    res.set_content(html, "text/html; charset=utf-8");
  });

  ASSERT_EQ(douyin::askWebEnter(room_.webRid, call()).verdict, Verdict::kRoom);
  ASSERT_EQ(douyin::askReflow(room_.secUid, call()).verdict, Verdict::kRoom);
  ASSERT_EQ(douyin::askProfile(room_.secUid, call()).verdict, Verdict::kRoom);
  // The page is asked last and its name checked, so the request really went through the page
  // reader and its cookie was recorded.
  ASSERT_FALSE(douyin::ReadRoomPage("https://live.douyin.com/" + room_.webRid).room.AnchorName.empty());

  std::vector<std::string> all = pageCookies;
  for (const char* path : {DoorAnswers::kWebEnterPath, DoorAnswers::kReflowPath, DoorAnswers::kProfilePath}) {
    auto got = answers_.cookies(path);
    ASSERT_EQ(got.size(), 1u) << path;
    // The rest of the user's cookie, with the program's own ttwid in place of theirs.
    EXPECT_NE(got[0].find("msToken=kept"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find(std::string("ttwid=") + DoorAnswers::kTtwid), std::string::npos) << got[0];
    all.push_back(got[0]);
  }
  ASSERT_EQ(pageCookies.size(), 1u);
  EXPECT_NE(pageCookies[0].find("msToken=kept"), std::string::npos) << pageCookies[0];
  for (const std::string& cookie : all) EXPECT_EQ(cookie.find("SECRET"), std::string::npos) << cookie;
}

// The requests add up like this: the first ask goes plain, is refused, then goes signed (2 hits);
// the second goes signed straight away (3 hits); after kPlainRetry the plain form is tried and
// answers, so the signer is still at 2 calls and is no longer wanted.
TEST_F(DoorRequests, ARefusedPlainRequestGoesSignedAndTheDoorKeepsToItTryingPlainHourly) {
  answers_.refuse(DoorAnswers::kWebEnterPath, test::DoorRefusal::kNeedsSignature);
  std::atomic<int> signedCalls{0};
  signer_ = [&](const std::string& url, const utils::CancelToken&) {
    ++signedCalls;
    utils::Request r;
    // The url already has a query, so the extra parameter is appended with an ampersand.
    r.Url = url + "&a_bogus=signed";
    utils::Response res = r.Send();
    return douyin::DoorResponse{res.StatusCode, res.Text, res.Error};
  };
  auto webEnterHits = [&] { return fake_.hits("live.douyin.com", DoorAnswers::kWebEnterPath); };
  DoorAnswer a = douyin::askWebEnter(room_.webRid, call());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_EQ(signedCalls, 1);
  EXPECT_EQ(webEnterHits(), 2);
  EXPECT_TRUE(doors_.health().wantsSigned(Door::kWebEnter));

  ASSERT_EQ(douyin::askWebEnter(room_.webRid, call()).verdict, Verdict::kRoom);
  EXPECT_EQ(signedCalls, 2);
  EXPECT_EQ(webEnterHits(), 3);  // signed at once

  // An hour on, the plain form is tried first again; once it answers, signing stops.
  clock_.at += douyin::DoorHealth::kPlainRetry;
  // The fake accepts plain requests again before the ask; were it still refusing, the door would
  // go back to the signed form and the count of signed calls would rise.
  answers_.refuse(DoorAnswers::kWebEnterPath, test::DoorRefusal::kNone);
  ASSERT_EQ(douyin::askWebEnter(room_.webRid, call()).verdict, Verdict::kRoom);
  EXPECT_EQ(signedCalls, 2);
  EXPECT_FALSE(doors_.health().wantsSigned(Door::kWebEnter));
}

// The reader calls an empty body kRefused, which leaves room for a signed try. With no signer
// there is none, so the ask ends as kBroken and the door is skipped. Doors are judged separately:
// reflow stays in use.
TEST_F(DoorRequests, ARefusedDoorWithoutASignedFormIsBroken) {
  answers_.refuse(DoorAnswers::kProfilePath, test::DoorRefusal::kEmptyBody);
  EXPECT_EQ(douyin::askProfile(room_.secUid, call()).verdict, Verdict::kBroken);
  EXPECT_TRUE(doors_.health().skipped(Door::kProfile));
  EXPECT_FALSE(doors_.health().skipped(Door::kReflow));
}

// Being blocked concerns the whole program and not one door, so it slows down all requests through
// the budget and leaves the door's health alone.
TEST_F(DoorRequests, ABlockedAnswerPausesTheBudgetAndDoesNotBreakTheDoor) {
  scheduler::RequestBudget::Options o;
  o.perSecond = 0;
  // A single blocked answer is enough for a pause here, so one ask shows it.
  o.blockedInARow = 1;
  o.firstPause = 1min;
  scheduler::RequestBudget budget(o);
  answers_.refuse(DoorAnswers::kReflowPath, test::DoorRefusal::kCaptcha);
  douyin::DoorCall c = call();
  c.budget = &budget;
  const auto before = budget.counted();
  EXPECT_EQ(douyin::askReflow(room_.secUid, c).verdict, Verdict::kBlocked);
  EXPECT_TRUE(budget.pausedUntil().has_value());
  EXPECT_EQ(budget.counted() - before, 2);  // the cookie and the door
  EXPECT_FALSE(doors_.health().skipped(Door::kReflow));
}

// Tests the skip times alone, one second before and exactly at each limit.
TEST(DoorHealth, ABrokenDoorIsSkippedTenMinutesDoublingToSixHoursUntilItWorks) {
  TestClock clock;
  douyin::DoorHealth health(clock.now());
  health.noteBroken(Door::kWebEnter, "x");
  EXPECT_TRUE(health.skipped(Door::kWebEnter));
  EXPECT_FALSE(health.skipped(Door::kRoomPage));
  clock.at += 10min - 1s;
  EXPECT_TRUE(health.skipped(Door::kWebEnter));
  clock.at += 1s;
  EXPECT_FALSE(health.skipped(Door::kWebEnter));

  // Still broken when tried: 20, 40, 80, 160, 320 minutes, then 6 hours on end.
  for (auto skip : {20min, 40min, 80min, 160min, 320min, 360min, 360min}) {
    health.noteBroken(Door::kWebEnter, "x");
    clock.at += skip - 1s;
    EXPECT_TRUE(health.skipped(Door::kWebEnter)) << skip.count();
    clock.at += 1s;
    EXPECT_FALSE(health.skipped(Door::kWebEnter)) << skip.count();
  }

  // One success resets the length. Without the reset the next failure would give 360 minutes, and
  // the door would still be skipped after 10.
  health.noteWorks(Door::kWebEnter, false);
  health.noteBroken(Door::kWebEnter, "x");
  clock.at += 10min;
  EXPECT_FALSE(health.skipped(Door::kWebEnter));
}

struct CookieCase {
  const char* given;
  const char* kept;
};

// Names are compared after trimming the blanks around them, and what is kept is joined again with
// a semicolon and one blank. So " msToken=m ;sid_tt=2; ... s_v_web_id=v " becomes "msToken=m;
// s_v_web_id=v". If nothing but login cookies is given, the result is empty.
TEST(LoginCookies, AreLeftOutAndTheRestKeptInOrder) {
  for (const CookieCase& c : {
           CookieCase{"", ""},
           CookieCase{"ttwid=a; my_rd=1", "ttwid=a; my_rd=1"},
           CookieCase{"sessionid=1; ttwid=a", "ttwid=a"},
           CookieCase{" msToken=m ;sid_tt=2;sid_guard=3;uid_tt=4; s_v_web_id=v ", "msToken=m; s_v_web_id=v"},
           CookieCase{"passport_csrf_token=5; odin_tt=6; sessionid_ss=7; sso_uid_tt=8; n_mh=9", ""},
           CookieCase{"__ac_nonce=n; toutiao_sso_user=1; ssid_ucp_v1=2", "__ac_nonce=n"},
       }) {
    EXPECT_EQ(douyin::withoutLoginCookies(c.given), c.kept) << c.given;
  }
  // An existing ttwid is replaced where it stands, a missing one is put in front, and an empty new
  // value changes nothing.
  EXPECT_EQ(douyin::withTtwid("a=1; ttwid=old; b=2", "new"), "a=1; ttwid=new; b=2");
  EXPECT_EQ(douyin::withTtwid("a=1", "new"), "ttwid=new; a=1");
  EXPECT_EQ(douyin::withTtwid("a=1", ""), "a=1");
  // Several cookies may be joined in one header. The value runs up to the next semicolon and is
  // kept as sent, with %7C not decoded, because it goes back to the site in the same form.
  EXPECT_EQ(douyin::ttwidOfSetCookie("__ac_nonce=x; Path=/;ttwid=1%7Cabc; Path=/; HttpOnly"), "1%7Cabc");
  // The name must match as a whole; xttwid merely ends in it.
  EXPECT_EQ(douyin::ttwidOfSetCookie("xttwid=1; Path=/"), "");
}

}  // namespace
}  // namespace ombrix
