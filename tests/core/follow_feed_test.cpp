// The follow feed: its two answer forms read (and each refusal), entries matched to the
// watched streamers, and whole rounds read from the fake Douyin page by page, within the
// budget and with the login that no other read carries.
#include <gtest/gtest.h>

#include <map>

#include "core/detector/feed_match.h"
#include "core/http/request.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/doors/feed_request.h"
#include "core/service/douyin/doors/follow_feed.h"
#include "detector_test_support.h"
#include "support/fake_douyin.h"
#include "support/follow_feed_answers.h"

namespace ombrix {
namespace {

using douyin::FeedPage;
using test::FeedAccount;
using test::FollowFeedAnswers;
using Verdict = FeedPage::Verdict;

// The two derived ids differ from the web rid and from each other, so a reader that mixes up its
// fields is caught: web rid 615189692839 gives room id 76615189692839 and owner id 1615189692839.
FeedAccount account(const std::string& webRid, const std::string& secUid, const std::string& name) {
  FeedAccount a;
  a.webRid = webRid;
  a.secUid = secUid;
  a.nickname = name;
  a.roomId = "76" + webRid;
  a.ownerId = "1" + webRid;
  return a;
}

// The same two accounts go through both readers, one for each answer form, and then a table of
// refusals does. Account b has status 4, which must leave it in the list but marked not live.
TEST(FollowFeedReaders, ReadBothFormsAndEachRefusal) {
  FeedAccount a = account("615189692839", "MS4wLjABAAAAa", "甲");
  a.uniqueId = "jia_zhubo";
  FeedAccount b = account("777000111", "MS4wLjABAAAAb", "乙");
  b.status = 4;

  FeedPage get = douyin::readFollowFeed(200, FollowFeedAnswers::feedAnswer({a, b}, true));
  ASSERT_EQ(get.verdict, Verdict::kRead);
  ASSERT_EQ(get.entries.size(), 2u);
  EXPECT_TRUE(get.hasMore);
  EXPECT_EQ(get.entries[0].webRid, a.webRid);
  EXPECT_EQ(get.entries[0].roomId, a.roomId);
  EXPECT_EQ(get.entries[0].ownerId, a.ownerId);
  EXPECT_EQ(get.entries[0].secUid, a.secUid);
  EXPECT_EQ(get.entries[0].uniqueId, "jia_zhubo");
  EXPECT_EQ(get.entries[0].nickname, "甲");
  EXPECT_TRUE(get.entries[0].live);
  EXPECT_FALSE(get.entries[1].live);

  // follow_top: only type-2 entries are rooms; the cursor comes with the extra.
  nlohmann::json top = nlohmann::json::parse(FollowFeedAnswers::followTopAnswer({a, b}, false, "s2", 2));
  // Were this type-1 entry kept, the list would hold three entries with b at index 2. A size of 2
  // with b at index 1 shows that it was dropped.
  top["data"].insert(top["data"].begin(), {{"type", 1}, {"data", {{"id_str", "1"}, {"owner", {{"sec_uid", "x"}}}}}});
  FeedPage t = douyin::readFollowTop(200, top.dump());
  ASSERT_EQ(t.verdict, Verdict::kRead);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[1].secUid, b.secUid);
  EXPECT_FALSE(t.hasMore);
  EXPECT_EQ(t.cursor, "s2");

  EXPECT_TRUE(douyin::readFollowFeed(200, R"({"status_code":0,"data":{"data":[],"has_more":false}})").entries.empty());

  struct Refusal {
    const char* what;
    int status;
    std::string body;
    Verdict verdict;
  };
  // The HTTP status alone decides little: rows with a 200 end as logged out, refused, blocked or
  // broken depending on the body. A captcha page gets the same verdict as a bare 403, while
  // another HTML page is only refused.
  for (const Refusal& r : {
           Refusal{"not logged in", 200, R"({"status_code":20003,"data":{"message":"用户未登录"}})", Verdict::kLoggedOut},
           Refusal{"empty", 200, "", Verdict::kRefused},
           Refusal{"a page", 200, "<!DOCTYPE html><html><body><div id=root></div></body></html>", Verdict::kRefused},
           Refusal{"captcha", 200, "<html><head><title>验证码中间页</title></head></html>", Verdict::kBlocked},
           Refusal{"forbidden", 403, "", Verdict::kBlocked},
           Refusal{"other shape", 200, R"({"status_code":0,"data":"changed"})", Verdict::kBroken},
           Refusal{"bad params", 200, R"({"status_code":10011})", Verdict::kBroken},
       }) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(douyin::readFollowFeed(r.status, r.body).verdict, r.verdict);
    // follow_top's list is at the top; the same refusals read the same.
    if (std::string(r.what) != "other shape") {
      EXPECT_EQ(douyin::readFollowTop(r.status, r.body).verdict, r.verdict);
    }
  }
  // An empty body reads as refused under a 200; with status 0 and a failure at connecting it must
  // be told apart as no answer at all.
  EXPECT_EQ(douyin::readFollowFeed(0, "", http::Failure{http::FailureStage::kConnect, false}).verdict, Verdict::kNoAnswer);
}

// The cookie's name must match as a whole and its value must not be empty. my_sessionid=abc
// contains the text sessionid=abc, so a plain substring search would take it for a login.
TEST(FollowFeedReaders, ALoginIsASessionCookieWithAValue) {
  EXPECT_TRUE(douyin::holdsLogin("ttwid=1; sessionid=abc; x=2"));
  EXPECT_TRUE(douyin::holdsLogin("sessionid_ss=abc"));
  EXPECT_FALSE(douyin::holdsLogin("ttwid=1; sessionid=; x=2"));
  EXPECT_FALSE(douyin::holdsLogin("ttwid=1; my_sessionid=abc"));
  EXPECT_FALSE(douyin::holdsLogin(""));
}

// Each watched streamer but the absent one shares a single key with an entry, so a match by one
// kind of key is not helped by another. The room ids 7601 to 7605 serve as labels for the entries
// in the comparison.
TEST(FollowFeedMatching, EntriesNameWatchedStreamersByRoomUniqueIdSecUidOrRoomId) {
  douyin::FeedEntry byRoom{.webRid = "615189692839", .roomId = "7601", .secUid = "MS4wLjABAAAAroom"};
  douyin::FeedEntry byUnique{.webRid = "900000001", .roomId = "7602", .secUid = "MS4wLjABAAAAuniq", .uniqueId = "menzhubo"};
  douyin::FeedEntry bySecUid{.webRid = "900000002", .roomId = "7603", .secUid = "MS4wLjABAAAAuser"};
  douyin::FeedEntry byRoomId{.webRid = "900000003", .roomId = "7604", .secUid = "MS4wLjABAAAAother"};
  douyin::FeedEntry stranger{.webRid = "900000004", .roomId = "7605", .secUid = "MS4wLjABAAAAstranger"};
  // Matches refer to entries by their index in this list. With the stranger first, index 0 belongs
  // to nobody, so an index that is wrong by one gives another room id.
  const std::vector<douyin::FeedEntry> entries = {stranger, byRoom, byUnique, bySecUid, byRoomId};

  StreamerKeys roomLink = keysOfLink("room", "https://live.douyin.com/615189692839");
  StreamerKeys uniqueLink = keysOfLink("unique", "https://live.douyin.com/menzhubo");
  // The query is not part of the key: the last check expects the sec_uid to end at the question
  // mark.
  StreamerKeys userPage = keysOfLink("user", "https://www.douyin.com/user/MS4wLjABAAAAuser?from=share");
  StreamerKeys learned = keysOfLink("learned", "https://v.douyin.com/AbCdEf/");
  learned.roomId = "7604";  // what a check of the short link learned
  StreamerKeys remembered = keysOfLink("remembered", "https://www.douyin.com/user/MS4wLjABAAAAelse");
  remembered.rooms.insert("menzhubo");  // their own room at their 抖音号, kept
  StreamerKeys absent = keysOfLink("absent", "https://live.douyin.com/123123123");

  std::map<std::string, std::string> got;
  // One entry may name two streamers: unique and remembered both match the one with room id 7602.
  for (const FeedMatch& m : matchFeed(entries, {roomLink, uniqueLink, userPage, learned, remembered, absent})) {
    got[m.streamerId] = entries[m.entry].roomId;
  }
  const std::map<std::string, std::string> want = {
      {"room", "7601"}, {"unique", "7602"}, {"user", "7603"}, {"learned", "7604"}, {"remembered", "7602"}};
  EXPECT_EQ(got, want);  // the stranger names nobody; "absent" is not in the feed
  EXPECT_EQ(userPage.secUid, "MS4wLjABAAAAuser");
}

// Five live accounts at two to a page make pages of 2, 2 and 1, which is where the three requests
// the tests expect come from. One reader and one budget serve a whole test, so what they keep
// lasts from round to round.
class FollowFeedRounds : public ::testing::Test {
 protected:
  FollowFeedRounds() {
    log::setEchoToStdout(false);
    fake_.install();
    for (int i = 0; i < 5; ++i) {
      accounts_.push_back(account("80000000" + std::to_string(i), "MS4wLjABAAAA" + std::to_string(i),
                                  "主播" + std::to_string(i)));
    }
    feed_.live(accounts_);
    feed_.pageSize(2);
  }
  // The call only points at the fixture's budget, whose count a test compares with the round's
  // own. Passing another cookie is how a test drops the login.
  douyin::FeedCall call(const std::string& cookie = std::string("ttwid=t; ") + FollowFeedAnswers::kLogin) {
    douyin::FeedCall c;
    c.budget = &budget_;
    c.loginCookie = cookie;
    return c;
  }
  // Keeps the order of the entries, so comparing with allRids also finds a page read twice, left
  // out or out of turn.
  static std::vector<std::string> rids(const douyin::FeedRound& round) {
    std::vector<std::string> out;
    for (const auto& e : round.entries) out.push_back(e.webRid);
    return out;
  }
  std::vector<std::string> allRids() const {
    std::vector<std::string> out;
    for (const auto& a : accounts_) out.push_back(a.webRid);
    return out;
  }

  test::FakeDouyin fake_;
  FollowFeedAnswers feed_{fake_};
  std::vector<FeedAccount> accounts_;
  scheduler::RequestBudget budget_{{.perSecond = 0, .readsInFlight = 1}};
  douyin::FollowFeedReader reader_;
  test::LogCapture log_;
};

TEST_F(FollowFeedRounds, ARoundReadsEveryPageWithTheLoginEachRequestCounted) {
  douyin::FeedRound round = reader_.readRound(call());
  ASSERT_EQ(round.verdict, Verdict::kRead) << round.why;
  EXPECT_EQ(rids(round), allRids());
  EXPECT_EQ(round.requests, 3);
  EXPECT_EQ(budget_.counted(), 3);
  const std::vector<std::string> cookies = feed_.cookies(FollowFeedAnswers::kFeedPath);
  ASSERT_EQ(cookies.size(), 3u);
  for (const std::string& c : cookies) EXPECT_NE(c.find(FollowFeedAnswers::kLogin), std::string::npos) << c;
  EXPECT_EQ(feed_.requests(FollowFeedAnswers::kFollowTopPath), 0);
}

TEST_F(FollowFeedRounds, WithoutALoginTheFeedSaysSoAndNothingIsRead) {
  douyin::FeedRound round = reader_.readRound(call("ttwid=t"));
  // The first answer ends the round: asking for another page or turning to follow_top would raise
  // the count of requests above 1.
  EXPECT_EQ(round.verdict, Verdict::kLoggedOut);
  EXPECT_TRUE(round.entries.empty());
  EXPECT_EQ(round.requests, 1);
}

TEST_F(FollowFeedRounds, AGetFormOfAnotherShapeLeavesTheRoundToFollowTopPagedByItsCursor) {
  feed_.mode(FollowFeedAnswers::Mode::kGetBroken);
  douyin::FeedRound round = reader_.readRound(call());
  ASSERT_EQ(round.verdict, Verdict::kRead) << round.why;
  EXPECT_TRUE(round.followTop);
  EXPECT_EQ(rids(round), allRids());
  EXPECT_EQ(feed_.requests(FollowFeedAnswers::kFollowTopPath), 3);
  for (const std::string& c : feed_.cookies(FollowFeedAnswers::kFollowTopPath)) {
    EXPECT_NE(c.find(FollowFeedAnswers::kLogin), std::string::npos);
  }
}

TEST_F(FollowFeedRounds, AFeedThatFailsInBothFormsFailsTheRound) {
  feed_.mode(FollowFeedAnswers::Mode::kFails);
  douyin::FeedRound round = reader_.readRound(call());
  EXPECT_NE(round.verdict, Verdict::kRead);
  EXPECT_NE(round.verdict, Verdict::kLoggedOut);
  EXPECT_TRUE(round.entries.empty());
  EXPECT_FALSE(round.why.empty());
}

TEST_F(FollowFeedRounds, APlainGetThatIsRefusedGoesSignedAndKeepsToIt) {
  feed_.mode(FollowFeedAnswers::Mode::kNeedsSignature);
  int signedCalls = 0;
  douyin::FeedCall c = call();
  // Stands in for the page's fetch(): Douyin's script adds a_bogus, the page holds the login.
  c.signedGet = [&](const std::string& url, const utils::CancelToken&) {
    ++signedCalls;
    // This sends a request of its own to the same fake, so the feed counts signed requests
    // together with the plain ones.
    utils::Request r;
    r.Url = url + "&a_bogus=signed";
    r.Headers = std::map<std::string, std::string>{{"Cookie", FollowFeedAnswers::kLogin}};
    utils::Response answer = r.Send();
    return douyin::DoorResponse{answer.StatusCode, answer.Text, answer.Error};
  };
  douyin::FeedRound round = reader_.readRound(c);
  ASSERT_EQ(round.verdict, Verdict::kRead) << round.why;
  EXPECT_TRUE(round.signedForm);
  EXPECT_EQ(rids(round), allRids());
  EXPECT_EQ(signedCalls, 3);
  EXPECT_EQ(log_.count("🔏 关注直播列表的普通请求被拒绝"), 1);
  // The next round goes signed from its first page.
  const int plain = feed_.requests(FollowFeedAnswers::kFeedPath) - signedCalls;
  round = reader_.readRound(c);
  EXPECT_EQ(round.verdict, Verdict::kRead);
  EXPECT_EQ(feed_.requests(FollowFeedAnswers::kFeedPath) - signedCalls, plain);
}

}  // namespace
}  // namespace ombrix
