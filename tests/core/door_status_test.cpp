// What the settings tab and the status line say of Douyin's doors: each door's state
// through the bridge, and checks that run on a fallback door named in the status report.
#include <gtest/gtest.h>

#include "core/detector/door_use.h"
#include "detector_test_support.h"
#include "frontends/bridge/method_table.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using douyin::Door;
using test::DetectorHarness;

// Goes through the bridge as the settings tab does. The result is written out and parsed again to
// get a plain nlohmann::json. EXPECT is used because an ASSERT cannot stand in a function that
// returns a value.
nlohmann::json doorStates(App& app) {
  BridgeAnswer a = callBridge(app, "GetDoorStates", nlohmann::json::array());
  EXPECT_TRUE(a.ok) << a.error;
  return nlohmann::json::parse(a.result.dump());
}

// Whole seconds since the Unix epoch, the unit in which the bridge gives "since".
long long unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The order of the list is part of what is promised: the indices used further down, such as 4 for
// reflow, rely on it.
TEST(DoorStates, EachDoorInOrderSaysWhetherItWorksIsSignedOrIsBrokenAndSince) {
  DetectorHarness h({});
  nlohmann::json fresh = doorStates(h.app());
  ASSERT_EQ(fresh.size(), 7u);
  std::vector<std::string> order;
  for (const auto& d : fresh) {
    order.push_back(d["door"]);
    EXPECT_EQ(d["state"], "untried");
    EXPECT_TRUE(d["since"].is_null());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"web_enter", "room_page", "room_render", "profile", "reflow", "own_room",
                                             "user_render"}));

  // Taken before any door is noted, so each "since" must lie between this and the time of the
  // check.
  const long long before = unixNow();
  douyin::DoorHealth& health = h.app().doors().health();
  health.noteWorks(Door::kWebEnter, false);
  // The second argument says that the door answered in its signed form, which turns the state from
  // "works" into "signed".
  health.noteWorks(Door::kProfile, true);
  health.noteBroken(Door::kReflow, "没有data");
  health.noteBroken(Door::kReflow, "没有data");  // still broken: skipped twice as long
  nlohmann::json states = doorStates(h.app());
  struct Case {
    std::size_t index;
    const char* state;
  };
  // By index: web_enter works, profile is signed, reflow is broken, and room_page, not noted at
  // all, must still be untried.
  for (const Case& c : {Case{0, "works"}, Case{3, "signed"}, Case{4, "broken"}, Case{1, "untried"}}) {
    SCOPED_TRACE(order[c.index]);
    EXPECT_EQ(states[c.index]["state"], c.state);
    // An untried door has null in "since", and reading that as a number would throw.
    if (std::string(c.state) == "untried") continue;
    EXPECT_GE(states[c.index]["since"].get<long long>(), before);
    EXPECT_LE(states[c.index]["since"].get<long long>(), unixNow());
    EXPECT_EQ(states[c.index].contains("retryInSeconds"), std::string(c.state) == "broken");
  }
  const long long retry = states[4]["retryInSeconds"];
  // Two failures in a row double the first 10 minutes to 20. More than 600 seconds left shows the
  // doubling; a range is needed because the real clock runs on.
  EXPECT_GT(retry, 10 * 60);
  EXPECT_LE(retry, 20 * 60);

  health.noteWorks(Door::kReflow, false);  // it answers again
  EXPECT_EQ(doorStates(h.app())[4]["state"], "works");
}

// A note holds who was checked, the first door of the plan and the door that answered. It counts
// as a fallback when the two differ: "a" and "b" do, "c" got its first door, and "d" had none to
// fall back from.
TEST(DoorUse, NamesTheFallbackDoorsOfTheLatestChecksWithinTheWindow) {
  const auto t0 = DoorUse::Clock::now();
  DoorUse use;
  use.note("a", Door::kWebEnter, "room_page", t0);
  use.note("b", Door::kProfile, "user_render", t0);
  use.note("c", Door::kWebEnter, "web_enter", t0);
  use.note("d", std::nullopt, "room_render", t0);  // asked no door: the render is its plan
  EXPECT_EQ(use.fallbacksSince(t0), (std::vector<Door>{Door::kRoomPage, Door::kUserRender}));
  EXPECT_EQ(fallbackNotice(use.fallbacksSince(t0)), "检测走备用通道：room_page、user_render");

  // The latest note for a streamer replaces the one before, so "a" drops out of the list.
  use.note("a", Door::kWebEnter, "web_enter", t0 + 1s);  // web/enter answers again
  use.note("b", Door::kProfile, "", t0 + 2s);           // no answer: the last one stands
  EXPECT_EQ(use.fallbacksSince(t0), std::vector<Door>{Door::kUserRender});
  // The empty note of "b" two seconds in did not renew its time: its fallback still dates from t0
  // and falls outside this window.
  EXPECT_TRUE(use.fallbacksSince(t0 + 1s).empty());  // older than the window
  EXPECT_EQ(fallbackNotice({}), "");
}

// firstDoorOf supplies the first door that a later note is compared with, so a wrong answer here
// would report fallbacks that are none, or hide real ones.
TEST(DoorUse, TheFirstDoorOfAPlanIsWebEnterForARoomAndTheProfileForAUserPage) {
  // The current config is shared by the process, so the test sets the defaults instead of taking
  // what an earlier test left.
  config::setCurrent(config::defaults());
  struct Case {
    const char* url;
    bool doorsAsked;
    std::optional<Door> first;
  };
  // A short link does not tell whether it leads to a room or a user, so it has no first door.
  // Neither has a plan that asks no doors, even for a plain room link.
  for (const Case& c : {Case{"https://live.douyin.com/615189692839", true, Door::kWebEnter},
                        Case{"https://www.douyin.com/user/MS4wLjABAAAAx", true, Door::kProfile},
                        Case{"https://v.douyin.com/abc123/", true, std::nullopt},
                        Case{"https://live.douyin.com/615189692839", false, std::nullopt}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(firstDoorOf(c.url, c.doorsAsked), c.first);
  }
}

// A room whose web/enter gives an answer we do not read is checked on its page; the
// status report then names that door, and the settings tab shows web/enter broken.
TEST(DoorStatusLine, ChecksOnTheRoomPageAfterABrokenWebEnterAreNamedInTheStatusReport) {
  test::FakeDouyin fake;
  fake.install();
  test::DoorAnswers answers(fake);
  test::DoorRoomOptions room;
  room.webRid = "615189692839";
  room.nickname = "门主播";
  room.status = 4;
  answers.room(room);
  test::LiveRoomPageOptions page;
  page.nickname = room.nickname;
  page.status = 4;
  fake.liveRoom(room.webRid, page);

  DetectorHarness h({});
  h.app().streamers = {test::streamerRecord("1", "门主播", "https://live.douyin.com/" + room.webRid)};
  DetectorTimings t;
  t.monitorPass = 50ms;
  // Reports come far more often than usual, so a notice appears soon after the check that causes
  // it.
  t.statusReport = 100ms;
  t.intervalUnit = 10ms;
  h.detector().setTimings(t);
  // Builds a condition on the latest report only. The text is captured by value because the
  // condition is used after this call has returned, and a report without a notice counts as an
  // empty one.
  auto noticed = [](const std::string& text) {
    return [text](const std::vector<nlohmann::json>& p) {
      return !p.empty() && p.back().value("notice", "").find(text) != std::string::npos;
    };
  };
  auto doorNotice = [](const std::vector<nlohmann::json>& p) {
    return !p.empty() && p.back().value("notice", "").find("备用通道") != std::string::npos;
  };

  // Refused before the start, so the very first check already has to go to the page.
  answers.refuse(test::DoorAnswers::kWebEnterPath, test::DoorRefusal::kBadParams);
  ASSERT_FALSE(h.app().StartDetection());
  ASSERT_TRUE(h.shell().waitFor("detector:status", noticed("检测走备用通道：room_page"), 60s));
  EXPECT_GE(h.log().count("🚪 检测走备用通道：room_page"), 1);
  EXPECT_GE(fake.hits("live.douyin.com", "/" + room.webRid), 1);
  nlohmann::json states = doorStates(h.app());
  EXPECT_EQ(states[0]["state"], "broken");
  ASSERT_FALSE(h.app().StopDetection());

  // Read by web/enter, the checks run on the first door: the report names none.
  DetectorHarness fresh({});
  fresh.app().streamers = h.app().streamers;
  fresh.detector().setTimings(t);
  answers.refuse(test::DoorAnswers::kWebEnterPath, test::DoorRefusal::kNone);
  const int webEnterBefore = fake.hits("live.douyin.com", test::DoorAnswers::kWebEnterPath);
  ASSERT_FALSE(fresh.app().StartDetection());
  ASSERT_TRUE(test::eventually([&] {
    // More than one above the old count means at least two new asks, so the detector has gone
    // round again after its first answer.
    return fake.hits("live.douyin.com", test::DoorAnswers::kWebEnterPath) > webEnterBefore + 1;
  }));
  // Two further reports are awaited before looking, so that the one examined was not made before
  // web/enter had answered.
  const std::size_t seen = fresh.shell().payloads("detector:status").size();
  ASSERT_TRUE(fresh.shell().waitFor("detector:status", [&](const std::vector<nlohmann::json>& p) {
    return p.size() >= seen + 2;
  }, 60s));
  EXPECT_FALSE(doorNotice(fresh.shell().payloads("detector:status")));
  EXPECT_EQ(doorStates(fresh.app())[0]["state"], "works");
  ASSERT_FALSE(fresh.app().StopDetection());
}

}  // namespace
}  // namespace ombrix
