// The user's word on one broadcast: which streamers the detector watches and records.
#include <gtest/gtest.h>

#include "core/app/recording_overrides.h"

namespace ombrix {
namespace {

Streamer streamer(const std::string& id, const std::string& strategy) {
  Streamer s;
  s.ID = id;
  s.RecordStrategy = strategy;
  return s;
}

// Applies the overrides to a fresh pair on each call, "a" manual and "b" auto, so a changed
// strategy can come only from what `o` holds; the result reads in that order.
std::vector<std::string> strategies(const RecordingOverrides& o) {
  std::vector<std::string> out;
  for (const auto& s : o.apply({streamer("a", "manual"), streamer("b", "auto")})) out.push_back(s.RecordStrategy);
  return out;
}

TEST(RecordingOverrides, RecordNowWatchesAManualStreamerUntilItIsSeenOffline) {
  RecordingOverrides o;
  EXPECT_EQ(strategies(o), (std::vector<std::string>{"manual", "auto"}));
  o.recordNow("a");
  EXPECT_EQ(strategies(o), (std::vector<std::string>{"auto", "auto"}));
  // Being seen live must not use up the request: "a" is still listed afterwards, and the offline
  // report below is what drops it.
  o.noteStatus("a", "live");
  EXPECT_EQ(o.recordingNow(), std::vector<std::string>{"a"});
  o.noteStatus("a", "offline");
  EXPECT_EQ(strategies(o), (std::vector<std::string>{"manual", "auto"}));
  EXPECT_TRUE(o.recordingNow().empty());
}

TEST(RecordingOverrides, ASkippedBroadcastIsWatchedButNotRecordedUntilOffline) {
  RecordingOverrides o;
  o.skipBroadcast("b");
  // The skip leaves the strategy at "auto"; what holds the recording back shows in mayRecord.
  EXPECT_EQ(strategies(o), (std::vector<std::string>{"manual", "auto"}));
  EXPECT_FALSE(o.mayRecord("b"));
  EXPECT_TRUE(o.mayRecord("a"));
  o.noteStatus("b", "live");
  EXPECT_FALSE(o.mayRecord("b"));
  o.noteStatus("b", "offline");
  EXPECT_TRUE(o.mayRecord("b"));
}

TEST(RecordingOverrides, TheLaterWordWins) {
  RecordingOverrides o;
  o.skipBroadcast("a");
  o.recordNow("a");
  EXPECT_TRUE(o.mayRecord("a"));
  EXPECT_TRUE(o.skipped().empty());
  // The same rule the other way round: this skip drops the request made above, and clearAll then
  // has to lift the skip itself.
  o.skipBroadcast("a");
  EXPECT_TRUE(o.recordingNow().empty());
  o.clearAll();
  EXPECT_TRUE(o.mayRecord("a"));
}

}  // namespace
}  // namespace ombrix
