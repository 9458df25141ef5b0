// The broadcasts the detector saw: what a streamer's checks make of them, and the
// recordings file they live in beside other members.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "core/history/broadcast_history.h"
#include "core/utils/time_format.h"
#include "support/temp_dir.h"

namespace ombrix::history {
namespace {

using namespace std::chrono_literals;

// A day ago, in whole seconds: well inside the 60 days kept, whatever the clock says.
const Time kDayAgo = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 24h;

Broadcast closed(Time start, Time end, bool recorded) { return {start, end, recorded, std::nullopt}; }

nlohmann::json readJson(const std::string& file) { return nlohmann::json::parse(test::readText(file)); }

class BroadcastHistoryFile : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string file_ = dir_.file("data/recordings.json");

  std::vector<Broadcast> reloaded(const std::string& id) const {
    BroadcastHistory again(file_);
    again.load();
    return again.broadcasts(id);
  }
};

TEST(BroadcastHistory, ChecksMakeBroadcasts) {
  BroadcastHistory h;
  Time t = kDayAgo;
  h.noteOffline("a", t);  // nothing under way: nothing to end
  h.noteRecorded("a");
  EXPECT_TRUE(h.broadcasts("a").empty());

  h.noteLive("a", t);
  h.noteLive("a", t + 1min);  // the same broadcast, seen again
  h.noteRecorded("a");
  h.noteLive("b", t + 10min);
  h.noteOffline("a", t + 20min);
  h.noteOffline("a", t + 3h);  // already over
  h.noteLive("a", t + 4h);
  EXPECT_EQ(h.broadcasts("a"),
            (std::vector<Broadcast>{closed(t, t + 20min, true), {t + 4h, std::nullopt, false, t + 4h}}));

  // The timeline: what was under way from a moment on, by start, open ones included.
  auto timeline = h.since(t + 2h + 1s);
  ASSERT_EQ(timeline.size(), 2u);
  EXPECT_EQ(timeline[0].streamerId, "b");
  EXPECT_EQ(timeline[1].streamerId, "a");
  EXPECT_EQ(timeline[1].broadcast.start, t + 4h);
  EXPECT_EQ(h.since(t).size(), 3u);

  h.forget("a");
  EXPECT_TRUE(h.broadcasts("a").empty());
  EXPECT_EQ(h.broadcasts("b").size(), 1u);
}

TEST_F(BroadcastHistoryFile, RoundTripKeepsTheFilesOtherMembers) {
  test::writeText(file_, R"({"recordings": [{"file": "a/2025.ts"}], "broadcasts": []})");
  BroadcastHistory h(file_);
  h.load();
  Time t = kDayAgo + 123456789ns;  // fractions survive
  h.noteLive("a", t);
  h.noteRecorded("a");
  h.noteOffline("a", t + 20min);
  h.noteLive("b", t + 1h);

  EXPECT_EQ(reloaded("a"), h.broadcasts("a"));
  EXPECT_EQ(reloaded("a"), (std::vector<Broadcast>{closed(t, t + 20min, true)}));
  nlohmann::json doc = readJson(file_);
  EXPECT_EQ(doc["recordings"], nlohmann::json::parse(R"([{"file": "a/2025.ts"}])"));
  ASSERT_EQ(doc["broadcasts"].size(), 2u);
  const auto& open = doc["broadcasts"][1];
  EXPECT_EQ(open["streamerId"], "b");
  EXPECT_EQ(open["end"], "");
  EXPECT_EQ(open["recorded"], false);
  EXPECT_EQ(utils::parseRfc3339(open["start"].get<std::string>()), t + 1h);
}

struct DamagedCase {
  const char* name;
  const char* text;
  bool setAside;  // the whole file is unreadable, so it is kept beside the new one
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class BroadcastHistoryDamaged : public BroadcastHistoryFile, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(BroadcastHistoryDamaged, StartsEmptyAndStillSaves) {
  test::writeText(file_, GetParam().text);
  BroadcastHistory h(file_);
  h.load();
  EXPECT_TRUE(h.since(Time{}).empty());
  h.noteLive("a", kDayAgo);

  // Open when saved: open when read back, with its last sighting.
  EXPECT_EQ(reloaded("a"), (std::vector<Broadcast>{{kDayAgo, std::nullopt, false, kDayAgo}}));
  std::string aside = file_ + ".damaged";
  EXPECT_EQ(std::filesystem::exists(aside), GetParam().setAside);
  if (GetParam().setAside) {
    EXPECT_EQ(test::readText(aside), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BroadcastHistory, BroadcastHistoryDamaged,
    ::testing::Values(DamagedCase{"NotJson", R"({"broadcasts": [{"streamerId": "a", "st)", true},
                      DamagedCase{"NotAnObject", R"([{"streamerId": "a"}])", true},
                      DamagedCase{"BroadcastsNotAList", R"({"broadcasts": {"a": 1}})", false},
                      DamagedCase{"Empty", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BroadcastHistoryFile, UnreadableEntriesAreSkipped) {
  nlohmann::json doc = {{"broadcasts",
                         {{{"streamerId", "a"}, {"start", "yesterday"}, {"end", ""}, {"recorded", false}},
                          {{"streamerId", "a"}, {"start", utils::formatRfc3339(kDayAgo)},
                           {"end", utils::formatRfc3339(kDayAgo - 1h)}, {"recorded", false}},
                          {{"start", utils::formatRfc3339(kDayAgo)}},
                          {{"streamerId", "a"}, {"start", utils::formatRfc3339(kDayAgo)},
                           {"end", utils::formatRfc3339(kDayAgo + 1h)}, {"recorded", true}},
                          // Any offset reads, as a hand-edited file may have them.
                          {{"streamerId", "b"}, {"start", "2025-03-03T20:00:00+08:00"},
                           {"end", "2025-03-03T13:30:00.5Z"}, {"recorded", true}}}}};
  test::writeText(file_, doc.dump());
  EXPECT_EQ(reloaded("a"), (std::vector<Broadcast>{closed(kDayAgo, kDayAgo + 1h, true)}));
  Time noon = std::chrono::sys_days(std::chrono::year(2025) / 3 / 3) + 12h;
  EXPECT_EQ(reloaded("b"), (std::vector<Broadcast>{closed(noon, noon + 90min + 500ms, true)}));
}

TEST_F(BroadcastHistoryFile, BroadcastsOver60DaysOldAreDroppedAtSave) {
  Time old = kDayAgo - 24h * 60;
  nlohmann::json doc = {{"broadcasts",
                         {{{"streamerId", "a"}, {"start", utils::formatRfc3339(old - 2h)},
                           {"end", utils::formatRfc3339(old)}, {"recorded", true}},
                          {{"streamerId", "a"}, {"start", utils::formatRfc3339(old)},
                           {"end", utils::formatRfc3339(kDayAgo)}, {"recorded", false}}}}};
  test::writeText(file_, doc.dump());
  BroadcastHistory h(file_);
  h.load();
  ASSERT_EQ(h.broadcasts("a").size(), 2u);  // kept until a save

  h.noteLive("b", kDayAgo + 1h);
  // Ended a day ago though it began 61 days ago: still kept.
  std::vector<Broadcast> left{closed(old, kDayAgo, false)};
  EXPECT_EQ(h.broadcasts("a"), left);
  EXPECT_EQ(reloaded("a"), left);
}

TEST_F(BroadcastHistoryFile, OpenBroadcastAtLoadGoesOnWhenSeenSoonAndEndsAtItsLastSightingAfterABreak) {
  auto dying = [&] {
    // A program that dies (or stops) while a streamer is live.
    BroadcastHistory h(file_);
    h.load();
    h.noteLive("a", kDayAgo);
    h.noteLive("a", kDayAgo + 12min);
    h.noteLive("a", kDayAgo + 13min);  // too soon after the last written sighting to write
  };
  dying();
  EXPECT_EQ(reloaded("a"), (std::vector<Broadcast>{{kDayAgo, std::nullopt, false, kDayAgo + 12min}}));
  {
    // Back within the gap and still live: one broadcast across the restart.
    BroadcastHistory h(file_);
    h.load();
    h.noteLive("a", kDayAgo + 40min);
    h.noteOffline("a", kDayAgo + 41min);
    EXPECT_EQ(h.broadcasts("a"), (std::vector<Broadcast>{closed(kDayAgo, kDayAgo + 41min, false)}));
  }
  test::writeText(file_, R"({"broadcasts": []})");
  dying();
  {
    // Back after longer than a restart takes: that one ended when last seen.
    BroadcastHistory h(file_);
    h.load();
    h.noteLive("a", kDayAgo + 2h);
    EXPECT_EQ(h.broadcasts("a"), (std::vector<Broadcast>{closed(kDayAgo, kDayAgo + 12min, false),
                                                         {kDayAgo + 2h, std::nullopt, false, kDayAgo + 2h}}));
  }
  test::writeText(file_, R"({"broadcasts": []})");
  dying();
  {
    // Offline at the first check after a break: it ended when last seen, not at the check.
    BroadcastHistory h(file_);
    h.load();
    h.noteOffline("a", kDayAgo + 5h);
    EXPECT_EQ(h.broadcasts("a"), (std::vector<Broadcast>{closed(kDayAgo, kDayAgo + 12min, false)}));
    // A recording's end is a sighting too, but never begins a broadcast.
    h.noteSeen("a", kDayAgo + 6h);
    EXPECT_EQ(h.broadcasts("a").size(), 1u);
  }

  // Without a sighting it stays open until the next offline check.
  nlohmann::json doc = {{"broadcasts",
                         {{{"streamerId", "a"}, {"start", utils::formatRfc3339(kDayAgo)}, {"end", ""},
                           {"recorded", true}}}}};
  test::writeText(file_, doc.dump());
  BroadcastHistory h(file_);
  h.load();
  EXPECT_EQ(h.broadcasts("a"), (std::vector<Broadcast>{{kDayAgo, std::nullopt, true, std::nullopt}}));
  h.noteLive("a", kDayAgo + 1h);
  h.noteSeen("a", kDayAgo + 100min);  // its recording ran until then
  h.noteOffline("a", kDayAgo + 2h);
  EXPECT_EQ(reloaded("a"), (std::vector<Broadcast>{closed(kDayAgo, kDayAgo + 2h, true)}));
}

}  // namespace
}  // namespace ombrix::history
