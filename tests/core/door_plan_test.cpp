// A check through Douyin's doors against the fake Douyin: web/enter first for a room,
// the profile and reflow/info for a user page, the pages behind them when a door does
// not tell, a broken door skipped for a while (on an injected clock), and a user page
// checked without a render.
#include <gtest/gtest.h>

#include <memory>

#include "core/detector/watch_probe.h"
#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DoorAnswers;
using test::DoorRefusal;

// Definition order matters in this block: namespace-scope strings in one file are built top to
// bottom, and both links are put together from the ids above them.
const std::string kRid = "615189692839";
const std::string kSecUid = "MS4wLjABAAAAplan";
const std::string kRoomLink = "https://live.douyin.com/" + kRid;
const std::string kUserLink = "https://www.douyin.com/user/" + kSecUid;
// No browser is there: a render the plan should not make fails loudly.
const std::vector<std::string> kNoBrowser = {"/nonexistent/chromium"};

// Each test gets its own fake site, door health and clock. A test sets what the doors and the page
// answer, runs probe(), then reads three things: the outcome, the door named in it, and the hit
// counts, which show what was asked on the way there.
class DoorPlan : public ::testing::Test {
 protected:
  // The doors and the room page disagree after this setup: the doors tell of a live room, the page
  // has status 4. So kLive cannot have come from the page, and kOffline after a refused door shows
  // that the page was read.
  DoorPlan() {
    log::setEchoToStdout(false);
    fake_.install();
    room_.webRid = kRid;
    room_.secUid = kSecUid;
    room_.uniqueId = "menzhubo";
    room_.nickname = "门主播";
    answers_.room(room_);
    test::LiveRoomPageOptions page;
    page.nickname = room_.nickname;
    page.status = 4;
    fake_.liveRoom(kRid, page);
  }
  // Every call shares doors_, so a door found broken by one probe is still skipped in the next one
  // of the same test until now_ has moved far enough.
  WatchProbe probe(const std::string& link) {
    WatchProbeOptions o;
    o.roomProbe = RoomProbe::kHttpFirst;
    o.doors = &doors_;
    o.browserCandidates = kNoBrowser;
    o.recordQuality = "原画";
    return probeStreamer(link, {}, o);
  }
  // Counts run from the start of the test and are not reset between probes; a test that probes
  // more than once compares with a running total or with a count taken before.
  int hits(const std::string& host, const std::string& path) { return fake_.hits(host, path); }
  int webEnterHits() { return hits("live.douyin.com", DoorAnswers::kWebEnterPath); }
  int pageHits() { return hits("live.douyin.com", "/" + kRid); }

  test::FakeDouyin fake_;
  // Built from fake_, so it has to stay declared after it: members are initialised in declaration
  // order.
  DoorAnswers answers_{fake_};
  test::DoorRoomOptions room_;
  douyin::DoorHealth::Clock::time_point now_ = douyin::DoorHealth::Clock::now();
  // The health reads now_ through this lambda whenever it needs the time, so a test moves the
  // clock by adding to now_ and never has to wait.
  douyin::Doors doors_{[this] { return now_; }};
  test::LogCapture log_;
};

// One web/enter answer settles both cases, live with addresses and not live, so the page count
// stays at 0 throughout.
TEST_F(DoorPlan, ALiveRoomIsReadByWebEnterAlone) {
  WatchProbe p = probe(kRoomLink);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  EXPECT_EQ(p.door, "web_enter");
  EXPECT_EQ(p.anchorName, room_.nickname);
  EXPECT_EQ(p.roomId, kRid);
  EXPECT_EQ(p.stream.RecordURL, room_.hlsFullHd);
  EXPECT_EQ(p.stream.FlvURL, room_.flvFullHd);
  EXPECT_EQ(pageHits(), 0);

  // Now the same door says status 4. That is an answer, not a failure: the check ends as offline
  // and does not go on to the page for a second opinion.
  room_.status = 4;
  answers_.room(room_);
  p = probe(kRoomLink);
  EXPECT_EQ(p.outcome, WatchProbe::Outcome::kOffline);
  EXPECT_EQ(p.door, "web_enter");
  EXPECT_EQ(p.anchorName, room_.nickname);
  EXPECT_EQ(pageHits(), 0);
}

// RoomProbe::kBrowser governs how pages are read, and the doors come before the pages. With no
// browser to start, a render attempt would also show up in the log count.
TEST_F(DoorPlan, AStreamerWhosePagesGoToTheBrowserFirstIsStillAskedAtWebEnterFirst) {
  WatchProbeOptions o;
  o.roomProbe = RoomProbe::kBrowser;
  o.doors = &doors_;
  o.browserCandidates = kNoBrowser;
  WatchProbe p = probeStreamer(kRoomLink, {}, o);
  EXPECT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  EXPECT_EQ(p.door, "web_enter");
  EXPECT_EQ(log_.count("浏览器"), 0);
}

// The times asked, from the first failure: minute 0 fails and sets 10 minutes, minute 10 fails and
// sets 20, minute 20 falls inside that and is skipped, minute 30 fails and sets 40, minute 70
// succeeds. Hence the hits 1, 2, 2, 3 and one log line for each of the three failures.
TEST_F(DoorPlan, ABrokenWebEnterFallsThroughToTheRoomPageAndIsSkippedDoublingWhileBroken) {
  answers_.refuse(DoorAnswers::kWebEnterPath, DoorRefusal::kBadParams);
  WatchProbe p = probe(kRoomLink);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kOffline);
  EXPECT_EQ(p.door, "room_page");  // in the same check
  EXPECT_EQ(webEnterHits(), 1);
  EXPECT_EQ(pageHits(), 1);
  EXPECT_EQ(log_.count("🚪 web_enter 读不通"), 1);

  // Skipped: the page alone, no new line.
  EXPECT_EQ(probe(kRoomLink).door, "room_page");
  EXPECT_EQ(webEnterHits(), 1);
  // Exactly the skip time, no more: a door is due again at the moment its time is up, not just
  // after it.
  now_ += 10min;
  EXPECT_EQ(probe(kRoomLink).door, "room_page");
  EXPECT_EQ(webEnterHits(), 2);  // tried again, still broken: 20 minutes now
  now_ += 10min;
  (void)probe(kRoomLink);
  EXPECT_EQ(webEnterHits(), 2);
  now_ += 10min;
  (void)probe(kRoomLink);
  EXPECT_EQ(webEnterHits(), 3);
  EXPECT_EQ(log_.count("🚪 web_enter 读不通"), 3);

  // Mended: once its 40 minutes are over it answers again and the page is left alone.
  answers_.refuse(DoorAnswers::kWebEnterPath, DoorRefusal::kNone);
  now_ += 40min;
  // The earlier probes all read the page, so what counts is that this number does not grow.
  const int pages = pageHits();
  EXPECT_EQ(probe(kRoomLink).door, "web_enter");
  EXPECT_EQ(pageHits(), pages);
  EXPECT_EQ(log_.count("🚪 web_enter 恢复可用"), 1);
}

// One way web/enter can refuse, with the two effects that differ between refusals: whether the
// door is put aside, and whether the check goes on to the page.
struct RoomRefusal {
  const char* what;
  DoorRefusal refusal;
  bool skipped;      // the door is skipped afterwards
  bool pageRead;     // the room page was read in the same check
};

// An empty body or HTML means the door itself does not work: skip it and read the page. An unknown
// room says nothing against the door, so the page is read but the door stays in use. A captcha or
// an ended broadcast ends the check there.
TEST_F(DoorPlan, EachRefusalOfWebEnterLeadsWhereItShould) {
  for (const RoomRefusal& r : {
           RoomRefusal{"empty body", DoorRefusal::kEmptyBody, true, true},
           RoomRefusal{"html", DoorRefusal::kHtml, true, true},
           RoomRefusal{"unknown room", DoorRefusal::kUnknown, false, true},
           RoomRefusal{"captcha", DoorRefusal::kCaptcha, false, false},
           RoomRefusal{"ended", DoorRefusal::kEnded, false, false},
       }) {
    SCOPED_TRACE(r.what);
    // A new health for each case; with a shared one, the skip set by the first case would keep
    // web/enter from being asked in the later ones.
    douyin::Doors fresh([this] { return now_; });
    answers_.refuse(DoorAnswers::kWebEnterPath, r.refusal);
    // The fake site is shared by the cases, so page reads are counted as a difference.
    const int pages = pageHits();
    WatchProbeOptions o;
    o.roomProbe = RoomProbe::kHttpFirst;
    o.doors = &fresh;
    o.browserCandidates = kNoBrowser;
    WatchProbe p = probeStreamer(kRoomLink, {}, o);
    EXPECT_EQ(pageHits() - pages, r.pageRead ? 1 : 0);
    EXPECT_EQ(fresh.health().skipped(douyin::Door::kWebEnter), r.skipped);
    // A captcha must not pass for offline: the check reports that it was blocked and has no data.
    // No page is read either.
    if (r.refusal == DoorRefusal::kCaptcha) {
      EXPECT_TRUE(p.blocked);
      EXPECT_EQ(p.outcome, WatchProbe::Outcome::kNoData);
    } else {
      // Offline comes from two places here: from the page with status 4 when the page was read,
      // and from web/enter itself for the ended broadcast.
      EXPECT_EQ(p.outcome, WatchProbe::Outcome::kOffline);
    }
  }
}

// Two requests do the work: the profile tells that the user is live and in which room, then
// web/enter reads that room for the addresses. Reflow and the user page are not touched.
TEST_F(DoorPlan, ALiveUserIsToldByTheProfileAndTheirRoomReadByWebEnterWithoutARender) {
  WatchProbe p = probe(kUserLink);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  // The door named is the one that told live, even though the addresses came from web/enter.
  EXPECT_EQ(p.door, "profile");
  EXPECT_EQ(p.anchorName, room_.nickname);
  EXPECT_EQ(p.roomId, kRid);
  EXPECT_EQ(p.ownRoomFound, room_.uniqueId);  // their 抖音号, remembered
  EXPECT_EQ(p.stream.RecordURL, room_.hlsFullHd);
  EXPECT_EQ(hits("www.douyin.com", DoorAnswers::kProfilePath), 1);
  EXPECT_EQ(webEnterHits(), 1);
  EXPECT_EQ(hits("webcast.amemv.com", DoorAnswers::kReflowPath), 0);
  EXPECT_EQ(hits("www.douyin.com", "/user/" + kSecUid), 0);
  EXPECT_EQ(log_.count("浏览器"), 0);
}

// Reflow takes over in the same check when the profile fails, and unlike the profile path it needs
// no second request for the addresses.
TEST_F(DoorPlan, ABrokenProfileLeavesTheUserToReflowWhoseAddressesServe) {
  answers_.refuse(DoorAnswers::kProfilePath, DoorRefusal::kHtml);
  WatchProbe p = probe(kUserLink);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  EXPECT_EQ(p.door, "reflow");
  EXPECT_EQ(p.stream.RecordURL, room_.hlsFullHd);
  EXPECT_EQ(webEnterHits(), 0);  // the answer carried the addresses
  EXPECT_TRUE(doors_.health().skipped(douyin::Door::kProfile));

  // Second check with the profile still skipped: reflow is asked directly, and its not-live answer
  // is final, without a browser.
  room_.status = 4;
  answers_.room(room_);
  p = probe(kUserLink);
  EXPECT_EQ(p.outcome, WatchProbe::Outcome::kOffline);
  EXPECT_EQ(p.door, "reflow");
  EXPECT_EQ(p.nickname, room_.nickname);
  EXPECT_EQ(hits("www.douyin.com", DoorAnswers::kProfilePath), 1);  // skipped
  EXPECT_EQ(log_.count("浏览器"), 0);
}

// The fallback holds inside a user check too: the profile gives the room number, and when
// web/enter cannot read that room, its page does.
TEST_F(DoorPlan, ALiveUserWhoseWebEnterIsBrokenHasTheirRoomPageRead) {
  answers_.refuse(DoorAnswers::kWebEnterPath, DoorRefusal::kEmptyBody);
  test::LiveRoomPageOptions page;
  page.nickname = room_.nickname;
  // Replaces the status 4 page of the fixture; that one would contradict the profile's live.
  fake_.liveRoom(kRid, page);
  WatchProbe p = probe(kUserLink);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  EXPECT_EQ(p.door, "profile");
  EXPECT_EQ(pageHits(), 1);
  EXPECT_EQ(p.stream.RecordURL, page.hlsFullHd);
}

// The last resort before a render: with profile and reflow both failing, the room under the
// remembered ownRoomId is asked at web/enter.
TEST_F(DoorPlan, WithTheUserDoorsBrokenTheirOwnRoomIsReadByWebEnter) {
  answers_.refuse(DoorAnswers::kProfilePath, DoorRefusal::kHtml);
  answers_.refuse(DoorAnswers::kReflowPath, DoorRefusal::kBadParams);
  test::DoorRoomOptions own = room_;
  // This room is addressed by the 抖音号 instead of the number, so the fake has to know it under that
  // name.
  own.webRid = room_.uniqueId;
  answers_.room(own);
  WatchProbeOptions o;
  o.roomProbe = RoomProbe::kHttpFirst;
  o.doors = &doors_;
  o.browserCandidates = kNoBrowser;
  o.ownRoomId = room_.uniqueId;
  WatchProbe p = probeStreamer(kUserLink, {}, o);
  ASSERT_EQ(p.outcome, WatchProbe::Outcome::kLive);
  EXPECT_EQ(p.door, "own_room");
  EXPECT_EQ(p.stream.RecordURL, own.hlsFullHd);
  EXPECT_EQ(hits("live.douyin.com", "/" + room_.uniqueId), 0);

  // A 抖音号 room that names someone else is not theirs.
  own.secUid = "MS4wLjABAAAAsomeoneelse";
  // Only the owner's sec_uid changes, and the clock stands still, so both user doors are still
  // skipped and the own room is asked again. The mismatch with the link's sec_uid must reject it,
  // or someone else's stream would be taken for this user's.
  answers_.room(own);
  p = probeStreamer(kUserLink, {}, o);
  EXPECT_TRUE(p.ownRoomLost);
  EXPECT_NE(p.door, "own_room");
}

// The worker of a user page: every check by the profile door, the status live, and no
// browser asked at all.
TEST(DoorPlanInTheDetector, AUserPageIsCheckedWithoutARender) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.install();
  DoorAnswers answers(fake);
  test::DoorRoomOptions room;
  room.webRid = kRid;
  room.secUid = kSecUid;
  room.nickname = "主页门主播";
  room.status = 4;
  answers.room(room);
  test::LogCapture log;
  douyin::Doors doors;
  test::TestHost host;
  host.setDoors(&doors);
  std::unique_ptr<Detector> detector = NewDetector(host);
  DetectorTimings t;
  // Short intervals so that several checks fit in the wait; the 60s limits below are only upper
  // bounds.
  t.monitorPass = 50ms;
  t.statusReport = 10s;
  t.intervalUnit = 20ms;
  detector->setTimings(t);
  host.watch({test::streamerRecord("1", "旧名", kUserLink)});
  detector->Start(utils::CancelToken());
  // Waiting for two statuses shows that the worker keeps checking, not just that it checked once.
  ASSERT_TRUE(test::eventually([&] { return host.statusesOf("1").size() >= 2; }, 60s));
  EXPECT_EQ(host.statusesOf("1").front(), "offline");
  // Changed while the detector runs: a later check has to pick it up without a restart.
  room.status = 2;
  answers.room(room);
  ASSERT_TRUE(test::eventually([&] {
    auto s = host.statusesOf("1");
    return !s.empty() && s.back() == "live";
  }, 60s));
  detector->Stop();
  EXPECT_EQ(log.count("📱 使用浏览器"), 0);
  EXPECT_EQ(log.count("🌐 使用浏览器"), 0);
  EXPECT_EQ(fake.hits("www.douyin.com", "/user/" + kSecUid), 0);
  // A lower bound, since the number of checks made before Stop depends on timing.
  EXPECT_GE(fake.hits("live.douyin.com", DoorAnswers::kWebEnterPath), 1);
}

}  // namespace
}  // namespace ombrix
