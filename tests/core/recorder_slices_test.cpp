// A recording cut in time slices, listed through the bridge while the real ffmpeg writes
// it from a local live HLS stream: each slice its own start, the closed ones their
// durations, the one being written its growing size, and the broadcast deleted at once
// except the slice being written.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "core/utils/time_format.h"
#include "detector_test_support.h"
#include "frontends/bridge/method_table.h"
#include "support/live_hls_stream.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::DetectorHarness;
using test::eventually;

// Long enough for ffmpeg's output buffer (256 KiB) to reach the disk more than once per
// slice at the test stream's rate, short enough for several slices within seconds.
constexpr int kSliceSeconds = 6;
constexpr auto kBound = 120s;  // only keeps a broken run from hanging
const std::string kStreamerId = "20250101000031";

class RecorderSlices : public ::testing::Test {
 protected:
  RecorderSlices() {
    h_.settings(kSliceSeconds, "ts");
    run_ = std::async(std::launch::async, [this] {
      h_.detector().doRecord(worker_, test::liveStream("分段主播", live_.url()),
                             test::streamerRecord(kStreamerId, "分段主播", "https://live.douyin.com/31"));
    });
  }
  ~RecorderSlices() override {
    worker_.cancel();
    run_.wait();
  }

  // The recording's slices as the page reads them, by slice number.
  std::map<int, json> slices() {
    const BridgeAnswer answer = callBridge(h_.app(), "GetRecordingFiles", json::array({0, 500}));
    EXPECT_TRUE(answer.ok) << answer.error;
    std::map<int, json> out;
    for (const auto& item : answer.result["items"]) {
      if (!item["slice"].is_number_integer()) {
        ADD_FAILURE() << "not a slice: " << item.dump();
        continue;
      }
      out[item["slice"].get<int>()] = item;
    }
    return out;
  }
  static double seconds(const json& item) {
    auto start = utils::parseRfc3339(item["start"].get<std::string>());
    EXPECT_TRUE(start) << item.dump();
    return std::chrono::duration<double>(start.value_or(recordings::Time{}).time_since_epoch()).count();
  }
  // Three slices or more, all but the newest closed and measured: the recording goes on.
  static bool closedOnesMeasured(const std::map<int, json>& s) {
    if (s.size() < 3) return false;
    for (const auto& [number, item] : s) {
      const bool newest = number == s.rbegin()->first;
      if (item["writing"].get<bool>() != newest || item["duration"].is_number() == newest) return false;
    }
    return true;
  }

  DetectorHarness h_{{}};
  test::LiveHlsStream live_;
  utils::CancelToken worker_;
  std::future<void> run_;
};

TEST_F(RecorderSlices, EachSliceHasItsOwnStartAndOnceClosedItsDurationWhileTheRecordingGoesOn) {
  std::map<int, json> s;
  ASSERT_TRUE(eventually([&] { return closedOnesMeasured(s = slices()); }, kBound)) << json(s).dump(1);

  EXPECT_EQ(s.begin()->first, 0);
  const std::string recording = s.begin()->second["recording"];
  for (auto it = std::next(s.begin()); it != s.end(); ++it) {
    const json& before = std::prev(it)->second;
    const json& slice = it->second;
    SCOPED_TRACE(slice.dump());
    EXPECT_EQ(it->first, std::prev(it)->first + 1);
    EXPECT_EQ(slice["recording"], recording);  // one broadcast
    // Cut at the first key frame (one a second) after the slice length.
    EXPECT_NEAR(before["duration"].get<double>(), kSliceSeconds, 1.5);
    // Where the one before it ends (its duration is given to a tenth of a second).
    EXPECT_NEAR(seconds(slice) - seconds(before), before["duration"].get<double>(), 0.06);
  }
  // The first one at the recording's start, which the recording's entry has too.
  auto info = h_.app().GetRecordingInfo(kStreamerId);
  ASSERT_TRUE(info);
  EXPECT_NEAR(seconds(s.begin()->second), std::chrono::duration<double>(info->StartTime.time_since_epoch()).count(), 1.0);
}

TEST_F(RecorderSlices, TheSliceBeingWrittenShowsItsSizeOnDiskGrowing) {
  // The sizes each slice was listed with while it was being written.
  std::map<int, std::vector<std::uintmax_t>> sizes;
  ASSERT_TRUE(eventually([&] {
    for (const auto& [number, item] : slices()) {
      if (!item["writing"].get<bool>()) continue;
      auto& seen = sizes[number];
      const std::uintmax_t bytes = item["bytes"];
      if (seen.empty() || seen.back() != bytes) seen.push_back(bytes);
      // Listed as it was then: never more than what is on disk now.
      const fs::path file = platform::utf8Path(item["folder"].get<std::string>()) /
                            platform::utf8Path(item["file"].get<std::string>());
      std::error_code ec;
      EXPECT_LE(bytes, fs::file_size(file, ec)) << file;
      if (seen.size() >= 2) return true;  // then larger
    }
    return false;
  }, kBound));
  for (const auto& [number, seen] : sizes) EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << number;
}

TEST_F(RecorderSlices, DeletingTheBroadcastLeavesTheSliceBeingWrittenAndTheRecordingGoesOn) {
  ASSERT_TRUE(eventually([&] { return slices().size() >= 2; }, kBound));
  // The ids come as a list of texts, nothing else.
  for (const json& bad : {json::array({"0123456789abcdef"}), json::array({json::array({1})}), json::array({json::object()})}) {
    const std::size_t before = slices().size();
    const BridgeAnswer answer = callBridge(h_.app(), "DeleteRecordingFiles", bad);
    EXPECT_FALSE(answer.ok) << bad.dump();
    EXPECT_GE(slices().size(), before);
  }
  // ffmpeg may begin a slice between the look and the deletion: then every slice looked
  // at is closed and goes, and the next look has the new one.
  json refused;
  int refusedSlice = -1;
  ASSERT_TRUE(eventually([&] {
    std::map<int, json> s = slices();
    json ids = json::array();
    for (const auto& [number, item] : s) ids.push_back(item["id"]);
    const BridgeAnswer answer = callBridge(h_.app(), "DeleteRecordingFiles", json::array({ids}));
    EXPECT_TRUE(answer.ok) << answer.error;
    const json& notDeleted = answer.result["notDeleted"];
    EXPECT_EQ(answer.result["deleted"].size() + notDeleted.size(), ids.size()) << answer.result.dump();
    if (notDeleted.empty()) return false;
    refused = notDeleted[0];
    for (const auto& [number, item] : s) {
      if (item["id"] == refused["id"]) refusedSlice = number;
    }
    return true;
  }, kBound));

  EXPECT_EQ(refused["reason"], "正在录制") << refused.dump();
  ASSERT_GE(refusedSlice, 0) << refused.dump();
  std::map<int, json> left = slices();
  ASSERT_TRUE(left.count(refusedSlice)) << json(left).dump(1);
  EXPECT_EQ(left.begin()->first, refusedSlice);  // every slice before it is gone
  // The recording goes on into the next slice.
  ASSERT_TRUE(eventually([&] { return slices().rbegin()->first > refusedSlice; }, kBound));
  EXPECT_EQ(h_.statusOf(kStreamerId), "recording");
}

}  // namespace
}  // namespace ombrix
