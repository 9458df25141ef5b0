// The follow feed in the detector, against the fake Douyin: a go-live it shows is
// recorded at once (from the room's own anonymous answer, not the feed's H.265 data),
// the login goes to the feed and nowhere else, a streamer it covers is checked only at
// the floor, and a feed that fails or is logged out leaves the usual checks to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/follow_feed_answers.h"
#include "support/live_hls_stream.h"
#include "support/process_tree.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DoorAnswers;
using test::eventually;
using test::FollowFeedAnswers;

constexpr auto kBound = 60s;

// The user's cookie: a login, and a ttwid of its own.
const std::string kUserCookie = std::string("ttwid=users-own-ttwid; sid_tt=users-sid; ") + FollowFeedAnswers::kLogin;

void installWithCookie(const test::FakeDouyin& fake, const std::string& cookie) {
  config::Config c = fake.config();
  c.sys.DouyinCookie = cookie;
  config::setCurrent(c);
}

bool carriesLogin(const std::string& cookie) {
  return cookie.find("sessionid") != std::string::npos || cookie.find("sid_tt") != std::string::npos;
}

TEST(FollowFeedInTheDetector, AGoLiveTheFeedShowsIsRecordedWithoutWaitingForTheStreamersTurn) {
  test::FakeDouyin fake;
  installWithCookie(fake, kUserCookie);
  DoorAnswers doors(fake);
  FollowFeedAnswers feed(fake);
  test::LiveHlsStream live;
  test::DoorRoomOptions room;
  room.webRid = "7300000300";
  room.secUid = "MS4wLjABAAAAfeedlive";
  room.nickname = "关注主播";
  room.status = 4;
  room.hlsFullHd = room.hlsHd = live.url();
  doors.room(room);

  test::DetectorHarness h({});
  h.settings(0, "ts");
  DetectorTimings t;
  t.monitorPass = 300ms;
  t.intervalUnit = 10s;  // the default interval, 15: a streamer's next check 150 s after its first
  t.feedUnit = 200ms;
  t.statusReport = 500ms;
  t.stopGrace = 1s;
  h.detector().setTimings(t);
  {
    std::unique_lock lock(h.app().mutex);
    h.app().streamers = {test::streamerRecord("300", "关注", "https://live.douyin.com/7300000300")};
  }
  ASSERT_FALSE(h.app().StartDetection());
  auto statuses = [&] {
    std::vector<std::string> out;
    for (const auto& p : h.shell().payloads("streamer:status")) {
      if (p["id"] == "300") out.push_back(p["status"]);
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return !statuses().empty(); }, kBound));
  EXPECT_EQ(statuses().front(), "offline");
  ASSERT_TRUE(eventually([&] { return feed.requests(FollowFeedAnswers::kFeedPath) >= 2; }, kBound));
  EXPECT_EQ(h.app().GetDetectorStatus()["followFeed"], "working");

  room.status = 2;
  doors.room(room);
  test::FeedAccount followed;
  followed.webRid = room.webRid;
  followed.secUid = room.secUid;
  followed.nickname = room.nickname;
  feed.live({followed});
  ASSERT_TRUE(eventually([&] {
    return h.statusOf("300") == "recording" && !test::processesWith(live.url()).empty();
  }, kBound));
  // Named as the registry has it by then: the first check took the anchor name over.
  EXPECT_TRUE(eventually([&] { return h.log().count("📡 关注直播列表显示 关注主播 正在直播，立即检测") == 1; }, kBound));
  EXPECT_TRUE(test::processesWith("codec=h265").empty());  // the feed's own stream data is not recorded
  const nlohmann::ordered_json coverage = h.app().GetFollowFeed();
  EXPECT_EQ(coverage["covered"], nlohmann::json::array({"300"}));
  EXPECT_EQ(coverage["neverShown"], nlohmann::json::array());
  EXPECT_GT(coverage["lastAnswer"].get<std::int64_t>(), 0);
  ASSERT_FALSE(h.app().StopDetection());
  EXPECT_TRUE(eventually([&] { return test::processesWith(live.url()).empty(); }, kBound));

  // The login went to the feed, every time, and to none of the room's reads.
  const std::vector<std::string> feedCookies = feed.cookies(FollowFeedAnswers::kFeedPath);
  ASSERT_FALSE(feedCookies.empty());
  for (const std::string& c : feedCookies) EXPECT_NE(c.find(FollowFeedAnswers::kLogin), std::string::npos) << c;
  const std::vector<std::string> roomCookies = doors.cookies(DoorAnswers::kWebEnterPath);
  ASSERT_GE(roomCookies.size(), 2u);
  for (const std::string& c : roomCookies) EXPECT_FALSE(carriesLogin(c)) << c;
}

class FollowFeedFallback : public ::testing::Test {
 protected:
  FollowFeedFallback() {
    log::setEchoToStdout(false);
    installWithCookie(fake_, kUserCookie);
    for (const char* rid : {kCovered, kUncovered}) {
      test::DoorRoomOptions r;
      r.webRid = rid;
      r.nickname = std::string("主播") + rid;
      r.status = 4;
      doors_.room(r);
    }
    // A broadcast that has just ended, still listed: the feed has shown this streamer.
    test::FeedAccount shown;
    shown.webRid = kCovered;
    shown.status = 4;
    feed_.live({shown});
    host_.setDoors(&doorMemory_);
    config::DetectorSettings d;
    d.followFeedIntervalSeconds = 1;
    d.maxCheckGapSeconds = 3600;
    host_.setDetector(d);
    detector_ = newDetector();
    host_.watch({test::streamerRecord("covered", "甲", std::string("https://live.douyin.com/") + kCovered),
                 test::streamerRecord("uncovered", "乙", std::string("https://live.douyin.com/") + kUncovered)});
  }
  ~FollowFeedFallback() override { detector_->Stop(); }

  std::unique_ptr<Detector> newDetector() {
    std::unique_ptr<Detector> d = NewDetector(host_);
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 10s;
    t.intervalUnit = 20ms;  // pauses of 100 ms
    t.feedUnit = 50ms;
    d->setTimings(t);
    return d;
  }

  int checks(const char* rid) { return log_.count(std::string("使用web/enter检测直播间状态: ") + rid); }
  int feedRequests() { return feed_.requests(FollowFeedAnswers::kFeedPath); }
  bool moreFeedRequests(int n) {
    const int from = feedRequests();
    return eventually([&] { return feedRequests() >= from + n; }, kBound);
  }
  std::string state() { return detector_->followFeedStatus()["state"]; }

  static constexpr const char* kCovered = "7400000001";
  static constexpr const char* kUncovered = "7400000002";
  test::FakeDouyin fake_;
  DoorAnswers doors_{fake_};
  FollowFeedAnswers feed_{fake_};
  test::LogCapture log_;
  douyin::Doors doorMemory_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_;
};

TEST_F(FollowFeedFallback, ACoveredStreamerWaitsForTheFloorUntilTheFeedFailsThenTheUsualChecksTakeOver) {
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] {
    return detector_->followFeedStatus()["covered"] == nlohmann::json::array({"covered"}) && checks(kCovered) >= 1;
  }, kBound));
  EXPECT_EQ(detector_->followFeedStatus()["neverShown"], nlohmann::json::array({"uncovered"}));

  // Covered: at most a check that was under way when the feed first answered.
  const int covered = checks(kCovered);
  const int uncovered = checks(kUncovered);
  ASSERT_TRUE(moreFeedRequests(15));
  EXPECT_LE(checks(kCovered), covered + 1);
  EXPECT_GE(checks(kUncovered), uncovered + 3);  // the budget goes to those it does not cover

  feed_.mode(FollowFeedAnswers::Mode::kFails);
  ASSERT_TRUE(eventually([&] { return checks(kCovered) >= covered + 4; }, kBound));
  ASSERT_TRUE(moreFeedRequests(5));
  EXPECT_EQ(state(), "failing");
  EXPECT_EQ(log_.count("关注直播列表读取失败"), 1);  // one line, however many rounds fail

  // A login that has expired: the feed answers 20003, and the page is told.
  installWithCookie(fake_, "ttwid=t; sessionid=expired-session");
  ASSERT_TRUE(moreFeedRequests(3));  // a round under way took the cookie before
  feed_.mode(FollowFeedAnswers::Mode::kAnswers);
  ASSERT_TRUE(eventually([&] { return state() == "logged_out"; }, kBound));
  ASSERT_TRUE(moreFeedRequests(3));
  EXPECT_EQ(log_.count("抖音登录已失效"), 1);
  const int afterLogout = checks(kCovered);
  EXPECT_TRUE(eventually([&] { return checks(kCovered) >= afterLogout + 3; }, kBound));

  // And when the login is mended, the feed covers the streamer again.
  installWithCookie(fake_, kUserCookie);
  // The line follows the state's change: waited for, then counted once more.
  ASSERT_TRUE(eventually([&] { return log_.count("📡 关注直播列表可用") >= 2; }, kBound));
  ASSERT_TRUE(moreFeedRequests(3));
  EXPECT_EQ(state(), "working");
  EXPECT_EQ(log_.count("📡 关注直播列表可用"), 2);
}

TEST_F(FollowFeedFallback, WhomTheFeedHasShownIsKeptAcrossARestart) {
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return detector_->followFeedStatus()["covered"] == nlohmann::json::array({"covered"}); },
                         kBound));
  detector_->Stop();
  detector_.reset();  // joins its threads

  feed_.live({});  // nobody live now: only the file tells whom the feed has shown
  detector_ = newDetector();
  const int before = checks(kCovered);
  detector_->Start(utils::CancelToken());
  // The first check of a run comes whatever the feed says; the floor after it.
  ASSERT_TRUE(eventually([&] { return state() == "working" && checks(kCovered) > before; }, kBound));
  EXPECT_EQ(detector_->followFeedStatus()["covered"], nlohmann::json::array({"covered"}));
  const int covered = checks(kCovered);
  const int uncovered = checks(kUncovered);
  ASSERT_TRUE(moreFeedRequests(15));
  EXPECT_LE(checks(kCovered), covered + 1);
  EXPECT_GE(checks(kUncovered), uncovered + 3);
}

TEST_F(FollowFeedFallback, WithoutALoginOrWithTheIntervalAtZeroTheFeedIsNeverAsked) {
  installWithCookie(fake_, "ttwid=t; sid_tt=no-session-here");
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return checks(kCovered) >= 3 && checks(kUncovered) >= 3; }, kBound));
  EXPECT_EQ(state(), "no_login");
  EXPECT_EQ(detector_->followFeedStatus()["enabled"], false);

  installWithCookie(fake_, kUserCookie);
  config::DetectorSettings off;
  off.followFeedIntervalSeconds = 0;
  host_.setDetector(off);
  ASSERT_TRUE(eventually([&] { return state() == "off"; }, kBound));
  const int covered = checks(kCovered);
  ASSERT_TRUE(eventually([&] { return checks(kCovered) >= covered + 3; }, kBound));
  EXPECT_EQ(feedRequests(), 0);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// A user page the feed names by its owner's sec_uid: checked at once at the room the feed
// named, through web/enter, without asking the user's doors again.
TEST(FollowFeedInTheDetector, AUserPageTheFeedNamesBySecUidIsCheckedAtItsRoomAtOnce) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  installWithCookie(fake, kUserCookie);
  DoorAnswers doors(fake);
  FollowFeedAnswers feed(fake);
  test::DoorRoomOptions room;
  room.webRid = "7500000777";
  room.secUid = "MS4wLjABAAAAbysecuid";
  room.nickname = "主页主播";
  room.status = 4;
  doors.room(room);
  test::LogCapture log;
  douyin::Doors doorMemory;
  test::TestHost host;
  host.setDoors(&doorMemory);
  config::DetectorSettings d;
  d.followFeedIntervalSeconds = 1;
  host.setDetector(d);
  std::unique_ptr<Detector> detector = NewDetector(host);
  DetectorTimings t;
  t.monitorPass = 50ms;
  t.statusReport = 10s;
  t.intervalUnit = 20s;  // pauses of 100 s: no second check of its own within the test
  t.feedUnit = 50ms;
  detector->setTimings(t);
  host.watch({test::streamerRecord("u", "主页", "https://www.douyin.com/user/" + room.secUid)});
  detector->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return host.statusesOf("u") == std::vector<std::string>{"offline"}; }, kBound));
  ASSERT_TRUE(eventually([&] { return feed.requests(FollowFeedAnswers::kFeedPath) >= 2; }, kBound));
  const int profileReads = fake.hits("www.douyin.com", DoorAnswers::kProfilePath);
  EXPECT_EQ(profileReads, 1);

  room.status = 2;
  doors.room(room);
  test::FeedAccount followed;
  followed.webRid = room.webRid;
  followed.secUid = room.secUid;  // the only key the user page gives
  feed.live({followed});
  ASSERT_TRUE(eventually([&] {
    auto s = host.statusesOf("u");
    return !s.empty() && s.back() == "live";
  }, kBound));
  detector->Stop();
  EXPECT_EQ(log.count("使用web/enter检测直播间状态: 7500000777"), 1);
  EXPECT_EQ(fake.hits("www.douyin.com", DoorAnswers::kProfilePath), profileReads);
  for (const std::string& c : doors.cookies(DoorAnswers::kProfilePath)) EXPECT_FALSE(carriesLogin(c)) << c;
}

}  // namespace
}  // namespace ombrix
