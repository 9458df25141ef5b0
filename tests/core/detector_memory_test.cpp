// What a watch worker remembers between cycles: the browser-first period after HTTP
// failed, the user page's remembered room and its recheck, and the rooms file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/detector/remembered_rooms.h"
#include "core/detector/watch_memory.h"
#include "detector_test_support.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using Clock = WatchMemory::Clock;

TEST(WatchMemory, HttpFallBackSendsTheStreamerToTheBrowserForThePeriod) {
  const Clock::time_point t0 = Clock::now();
  WatchMemory memory;
  CyclePlanInput in;
  in.now = t0;
  EXPECT_EQ(planCycle({}, memory, in).roomProbe, RoomProbe::kHttpFirst);

  WatchProbe fellBack;
  fellBack.httpFellBack = true;
  learnFromCycle(memory, fellBack, t0, 30min);
  struct Case {
    std::chrono::minutes after;
    RoomProbe expected;
  };
  for (const Case& c : {Case{0min, RoomProbe::kBrowser}, Case{29min, RoomProbe::kBrowser},
                        Case{30min, RoomProbe::kHttpFirst}, Case{45min, RoomProbe::kHttpFirst}}) {
    in.now = t0 + c.after;
    EXPECT_EQ(planCycle({}, memory, in).roomProbe, c.expected) << c.after.count();
  }

  // A browser-read cycle inside the period does not extend it; the setting "browser"
  // never tries HTTP.
  learnFromCycle(memory, WatchProbe{}, t0 + 10min, 30min);
  in.now = t0 + 31min;
  EXPECT_EQ(planCycle({}, memory, in).roomProbe, RoomProbe::kHttpFirst);
  in.settings.roomProbe = config::DetectorSettings::RoomProbe::kBrowser;
  EXPECT_EQ(planCycle({}, memory, in).roomProbe, RoomProbe::kBrowser);
}

TEST(WatchMemory, RememberedRoomStandsInForTheUserPageUntilTheRecheck) {
  const Clock::time_point t0 = Clock::now();
  WatchMemory memory;
  memory.userPageReadAt = t0;
  CyclePlanInput in;
  in.settings.userPageRecheckSeconds = 300;
  in.now = t0 + 10s;
  EXPECT_EQ(planCycle({}, memory, in).knownRoomId, "");  // nothing remembered
  in.rememberedRoom = "7301";
  struct Case {
    std::chrono::seconds after;
    const char* known;
  };
  for (const Case& c : {Case{10s, "7301"}, Case{299s, "7301"}, Case{300s, ""}, Case{900s, ""}}) {
    in.now = t0 + c.after;
    EXPECT_EQ(planCycle({}, memory, in).knownRoomId, c.known) << c.after.count();
  }
  // Reading the user page restarts the period; a cycle that only read the room does not.
  WatchProbe roomOnly;
  roomOnly.roomId = "7301";
  learnFromCycle(memory, roomOnly, t0 + 200s, 30min);
  in.now = t0 + 300s;
  EXPECT_EQ(planCycle({}, memory, in).knownRoomId, "");
  WatchProbe pageRead;
  pageRead.userPageRead = true;
  learnFromCycle(memory, pageRead, t0 + 300s, 30min);
  EXPECT_EQ(planCycle({}, memory, in).knownRoomId, "7301");
  // 0 reads the user page at every cycle.
  in.settings.userPageRecheckSeconds = 0;
  EXPECT_EQ(planCycle({}, memory, in).knownRoomId, "");
}

TEST(RememberedRooms, KeepsRoomsInItsOwnFileAndLoadsOnlyWatchedPages) {
  test::TempDir dir;
  test::LogCapture log;
  const std::string file = dir.file("data/rooms.json");
  const std::string a = "https://www.douyin.com/user/a", b = "https://www.douyin.com/user/b";
  {
    RememberedRooms rooms(file);
    rooms.load({a, b});  // no file yet
    EXPECT_FALSE(rooms.roomOf(a));
    rooms.remember(a, "7301");
    rooms.remember(a, "7301");         // unchanged: not written again
    rooms.remember(b, "../../etc");    // not a room ID
    rooms.remember(b, "7302");
    rooms.remember(b, "7303");         // the room moved
    EXPECT_EQ(rooms.roomOf(b), "7303");
  }
  EXPECT_EQ(log.count("📝 记住主页的直播间"), 3);
  EXPECT_EQ(test::readText(file), "{\n  \"rooms\": {\n    \"" + a + "\": \"7301\",\n    \"" + b +
                                      "\": \"7303\"\n  },\n  \"ownRooms\": {}\n}\n");
  // Nothing but the file itself is left in the folder (the temporary file was renamed).
  EXPECT_EQ(test::DetectorHarness::filesIn(dir.path() / "data"), std::vector<std::string>{"rooms.json"});

  RememberedRooms again(file);
  again.load({b});
  EXPECT_FALSE(again.roomOf(a));  // no longer watched
  EXPECT_EQ(again.roomOf(b), "7303");

  for (const char* bad : {"not json", "[]", R"({"rooms": {"x": "12a"}})"}) {
    std::filesystem::remove(file);
    test::writeText(file, bad);
    RememberedRooms broken(file);
    broken.load({"x", a});
    EXPECT_FALSE(broken.roomOf("x")) << bad;
  }
}

TEST(WatchMemory, AFollowUpComesAtOnceAfterABreakButWaitsAfterTheSecondStallInARow) {
  using Follow = AttemptFollowUp;
  auto attempt = [](double seconds, std::uintmax_t bytes, AttemptStop stop) {
    return RecordOutcome{.ran = true, .success = true, .seconds = seconds, .bytes = bytes, .stop = stop};
  };
  struct Step {
    RecordOutcome outcome;
    Follow expected;
  };
  // One worker's attempts in turn: the memory carries the stalls from one to the next.
  const Step steps[] = {
      {attempt(60, 1000, AttemptStop::kNone), Follow::kAtOnce},        // broke off after a minute
      {attempt(2, 1000, AttemptStop::kNone), Follow::kAfterThePause},  // failed at once
      {attempt(40, 0, AttemptStop::kStall), Follow::kAfterThePause},   // stalled before writing
      {attempt(40, 1000, AttemptStop::kStall), Follow::kAfterThePauseStalled},  // second in a row
      {attempt(40, 1000, AttemptStop::kStall), Follow::kAfterThePauseStalled},  // and on
      {attempt(3600, 1000, AttemptStop::kLimit), Follow::kAtOnce},     // the limit: next file at once
      {attempt(40, 1000, AttemptStop::kStall), Follow::kAtOnce},       // a first stall again
      {RecordOutcome{}, Follow::kAfterThePause},                      // ffmpeg never ran
  };
  WatchMemory memory;
  int i = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(learnFromAttempt(memory, step.outcome), step.expected) << "attempt " << i++;
  }
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

TEST(WatchMemory, FailedStartsDeferTheNextAttemptLongerEachTimeUntilOneRecordsOrTheStreamerIsOffline) {
  WatchMemory memory;
  const auto t0 = Clock::now();
  EXPECT_FALSE(recordingDeferred(memory, t0));

  EXPECT_EQ(noteFailedStart(memory, t0, 5s), 5s);
  EXPECT_TRUE(recordingDeferred(memory, t0 + 4s));
  EXPECT_FALSE(recordingDeferred(memory, t0 + 5s));
  EXPECT_EQ(noteFailedStart(memory, t0 + 5s, 5s), 10s);
  EXPECT_EQ(noteFailedStart(memory, t0 + 15s, 5s), 20s);
  EXPECT_TRUE(recordingDeferred(memory, t0 + 34s));

  // A recording that wrote something ends the series: the next failure waits one pause.
  RecordOutcome recorded{.ran = true, .success = true, .seconds = 60, .bytes = 1000};
  (void)learnFromAttempt(memory, recorded);
  EXPECT_FALSE(recordingDeferred(memory, t0 + 34s));
  EXPECT_EQ(noteFailedStart(memory, t0 + 40s, 5s), 5s);

  // So does the end of the broadcast.
  (void)noteFailedStart(memory, t0 + 45s, 5s);
  forgetFailedStarts(memory);
  EXPECT_FALSE(recordingDeferred(memory, t0 + 46s));
  EXPECT_EQ(noteFailedStart(memory, t0 + 50s, 5s), 5s);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

TEST(RememberedRooms, KeepsOwnRoomsBesideTheLinkedOnesUntilTheyAreLost) {
  test::TempDir dir;
  test::LogCapture log;
  const std::string file = dir.file("data/rooms.json");
  const std::string a = "https://www.douyin.com/user/a", b = "https://www.douyin.com/user/b";
  {
    RememberedRooms rooms(file);
    rooms.load({a, b});
    rooms.remember(a, "7301");
    rooms.rememberOwnRoom(a, "dy.a_1");
    rooms.rememberOwnRoom(b, "../etc");  // cannot be a 抖音号: never part of an address
    rooms.rememberOwnRoom(b, "dy_b");
    rooms.forgetOwnRoom(b);
    EXPECT_FALSE(rooms.ownRoomOf(b));
  }
  EXPECT_EQ(log.count("📝 记住主页的抖音号直播间"), 2);
  EXPECT_EQ(log.count("📝 抖音号直播间不再属于此主页"), 1);

  RememberedRooms again(file);
  again.load({a, b});
  EXPECT_EQ(again.ownRoomOf(a), "dy.a_1");
  EXPECT_EQ(again.roomOf(a), "7301");
  EXPECT_FALSE(again.ownRoomOf(b));

  // A file written before own rooms were kept still reads.
  std::filesystem::remove(file);
  test::writeText(file, R"({"rooms": {")" + a + R"(": "7305"}})");
  RememberedRooms older(file);
  older.load({a});
  EXPECT_EQ(older.roomOf(a), "7305");
  EXPECT_FALSE(older.ownRoomOf(a));
}

TEST(WatchMemory, TheSharePageIsLookedAtFirstThenDailyAndAgainAtOnceWhenTheOwnRoomIsLost) {
  WatchMemory memory;
  const auto t0 = Clock::now();
  EXPECT_TRUE(looksForOwnRoom(memory, t0));

  WatchProbe none;
  none.ownRoomLooked = true;  // looked, found none
  learnFromCycle(memory, none, t0, 1s);
  EXPECT_FALSE(looksForOwnRoom(memory, t0 + std::chrono::hours(23)));
  EXPECT_TRUE(looksForOwnRoom(memory, t0 + std::chrono::hours(24)));

  WatchProbe lost;
  lost.ownRoomLost = true;
  learnFromCycle(memory, lost, t0 + 1s, 1s);
  EXPECT_TRUE(looksForOwnRoom(memory, t0 + 2s));

  // A refused look says nothing: looked at again next time.
  WatchProbe refused;
  refused.ownRoomLooked = true;
  refused.blocked = true;
  WatchMemory fresh;
  learnFromCycle(fresh, refused, t0, 1s);
  EXPECT_TRUE(looksForOwnRoom(fresh, t0 + 1s));
}

}  // namespace
}  // namespace ombrix
