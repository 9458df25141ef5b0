// The retention rules as a pure function: which recordings go, in which order, for the
// free space, the ages, the stars, what is being written or rewritten, and the streamers
// kept whole.
#include <gtest/gtest.h>

#include "core/recordings/retention.h"

namespace ombrix::recordings {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kGiB = 1073741824;
const RetentionTime kNow = std::chrono::system_clock::from_time_t(1'750'000'000);

// A recording that began `daysAgo` days before kNow, of `gib` GiB, on volume "v".
RetentionItem item(const std::string& id, double daysAgo, double gib) {
  RetentionItem r;
  r.id = id;
  r.streamerId = "s-" + id;
  r.name = "主播" + id;
  r.volume = "v";
  r.start = kNow - std::chrono::duration_cast<RetentionTime::duration>(std::chrono::duration<double>(daysAgo * 86400));
  r.bytes = static_cast<std::uintmax_t>(gib * kGiB);
  return r;
}

std::vector<std::string> ids(const std::vector<RetentionStep>& steps) {
  std::vector<std::string> out;
  for (const RetentionStep& s : steps) out.push_back(s.id + (s.reason == RetentionReason::kAge ? "@age" : ""));
  return out;
}

struct Case {
  const char* name;
  std::vector<RetentionItem> items;
  double freeGib;
  double totalGib;
  RetentionRules rules;
  std::vector<std::string> expected;  // ids in deletion order, "@age" for the age rule
};

// Five recordings, a (oldest) to e (newest), 10 GiB each, on a 100 GiB disk.
std::vector<RetentionItem> five() {
  return {item("c", 3, 10), item("a", 5, 10), item("e", 1, 10), item("b", 4, 10), item("d", 2, 10)};
}

template <class F>
std::vector<RetentionItem> fiveWith(F change) {
  auto list = five();
  for (RetentionItem& r : list) change(r);
  return list;
}

TEST(RetentionRules, DecideWhatGoesAndInWhichOrder) {
  const RetentionRules byDefault{};
  const RetentionRules keep25{25.0, 0, {}};
  const std::vector<Case> cases = {
      {"enough room: nothing", five(), 30, 100, byDefault, {}},
      {"default keeps 20 % of the disk free: 15 free needs one file", five(), 15, 100, byDefault, {"a"}},
      {"default is at most 50 GiB on a large disk", five(), 45, 1000, byDefault, {"a"}},
      {"exactly the figure is enough", five(), 20, 100, byDefault, {}},
      {"a set figure: 2 free needs 25, three files, oldest first", five(), 2, 100, keep25, {"a", "b", "c"}},
      {"0 turns the space rule off", five(), 0, 100, {0.0, 0, {}}, {}},
      {"stars are skipped, the next oldest go",
       fiveWith([](RetentionItem& r) { r.kept = r.id == "a" || r.id == "b"; }), 2, 100, keep25, {"c", "d", "e"}},
      {"being written is never deleted", fiveWith([](RetentionItem& r) { r.writing = r.id == "a"; }), 2, 100,
       keep25, {"b", "c", "d"}},
      {"being rewritten is never deleted", fiveWith([](RetentionItem& r) { r.rewriting = r.id == "b"; }), 2, 100,
       keep25, {"a", "c", "d"}},
      {"a streamer kept whole by id", five(), 2, 100, {25.0, 0, {"s-a"}}, {"b", "c", "d"}},
      {"a streamer kept whole by name", five(), 2, 100, {25.0, 0, {"主播b", "主播c"}}, {"a", "d", "e"}},
      {"all protected: nothing, however full",
       fiveWith([](RetentionItem& r) { r.kept = true; }), 0, 100, keep25, {}},
      {"not enough to delete: every unprotected one", five(), 0, 100, {80.0, 0, {}}, {"a", "b", "c", "d", "e"}},
      {"keep_days: older than 3 days go, whatever the room", five(), 90, 100, {0.0, 3, {}}, {"a@age", "b@age"}},
      {"keep_days spares stars", fiveWith([](RetentionItem& r) { r.kept = r.id == "a"; }), 90, 100, {0.0, 3, {}},
       {"b@age"}},
      {"age first, then space counts what age freed", five(), 2, 100, {25.0, 4, {}}, {"a@age", "b", "c"}},
      {"age alone made room: no space deletions", five(), 10, 100, {25.0, 3, {}}, {"a@age", "b@age"}},
  };
  for (const Case& c : cases) {
    const std::vector<VolumeSpace> volumes = {
        {"v", static_cast<std::int64_t>(c.freeGib * kGiB), static_cast<std::int64_t>(c.totalGib * kGiB), 0}};
    EXPECT_EQ(ids(planRetention(c.items, volumes, c.rules, kNow)), c.expected) << c.name;
  }
}

// Free space is a volume's: deleting on one volume makes no room on another, and a
// volume whose space is unknown is left alone.
TEST(RetentionRules, FreeSpaceIsCountedPerVolume) {
  std::vector<RetentionItem> items = {item("old-full", 9, 10), item("old-roomy", 10, 10), item("new-full", 1, 10),
                                      item("unknown", 20, 10)};
  items[0].volume = "full";
  items[1].volume = "roomy";
  items[2].volume = "full";
  items[3].volume = "elsewhere";
  const std::vector<VolumeSpace> volumes = {{"full", 5 * kGiB, 100 * kGiB, 0}, {"roomy", 50 * kGiB, 100 * kGiB, 0}};
  EXPECT_EQ(ids(planRetention(items, volumes, {}, kNow)), (std::vector<std::string>{"old-full", "new-full"}));
}

// A recording about to start asks for more than the rules keep: its volume's figure
// rises to what it needs; other volumes keep theirs.
TEST(RetentionRules, ARecordingAboutToStartNeedsItsRoom) {
  const std::vector<RetentionItem> items = five();
  std::vector<VolumeSpace> volumes = {{"v", kGiB / 2, 100 * kGiB, 0}};
  const RetentionRules small{0.25, 0, {}};
  EXPECT_TRUE(planRetention(items, volumes, small, kNow).empty());
  volumes[0].needed = kGiB;
  EXPECT_EQ(ids(planRetention(items, volumes, small, kNow)), std::vector<std::string>{"a"});
  // With the space rule off nothing is deleted for it.
  EXPECT_TRUE(planRetention(items, volumes, {0.0, 0, {}}, kNow).empty());
}

TEST(RetentionRules, NextShowsThePlanThenTheOldestThatFollow) {
  auto items = fiveWith([](RetentionItem& r) { r.kept = r.id == "b"; });
  std::vector<VolumeSpace> volumes = {{"v", 15 * kGiB, 100 * kGiB, 0}};
  std::vector<RetentionStep> next = nextDeletions(items, volumes, {}, kNow, 3);
  ASSERT_EQ(ids(next), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(next[0].reason, RetentionReason::kSpace);
  EXPECT_EQ(next[1].reason, RetentionReason::kNext);
  volumes[0].freeBytes = 50 * kGiB;  // room enough: only what would follow
  EXPECT_EQ(ids(nextDeletions(items, volumes, {}, kNow, 2)), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(nextDeletions(items, volumes, {0.0, 0, {}}, kNow, 5).empty());  // no rule on
}

TEST(RetentionRules, ProtectionSaysWhy) {
  const RetentionRules rules{std::nullopt, 0, {"s-k"}};
  RetentionItem r = item("k", 1, 1);
  EXPECT_EQ(protectionOf(r, rules), Protection::kStreamerKept);
  r.kept = true;
  EXPECT_EQ(protectionOf(r, rules), Protection::kKept);
  r.rewriting = true;
  EXPECT_EQ(protectionOf(r, rules), Protection::kRewriting);
  r.writing = true;
  EXPECT_EQ(protectionOf(r, rules), Protection::kWriting);
  EXPECT_EQ(protectionOf(item("x", 1, 1), rules), Protection::kNone);
}

}  // namespace
}  // namespace ombrix::recordings
