// From a pasted live-room link to a recording on disk: the registry, the detector, the
// fake Douyin's room read over HTTP or by the real Chromium, and the real ffmpeg copying
// a local HLS stream. Only Douyin's servers are fakes.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <thread>

#include "browser/browser_test_support.h"
#include "core/app/app.h"
#include "core/log/logger.h"
#include "support/event_capture.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// Generous: each watch cycle starts Chromium; this only keeps a broken run from hanging.
constexpr auto kBound = 180s;
const std::string kRoomId = "7311112222";

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Mode {
  const char* name;
  std::int64_t sliceDuration;
  const char* format;
  const char* filePattern;  // one file of the recording; (stamp) captured
  config::DetectorSettings::RoomProbe roomProbe;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class DetectionEndToEnd : public ::testing::TestWithParam<Mode> {
 protected:
  DetectionEndToEnd() : cwd_(work_.path()) {
    log::setEchoToStdout(false);
    fake_.install();
    app_.ctx.store(shell_);
    DetectorTimings t;
    t.monitorPass = 500ms;
    t.intervalUnit = 70ms;  // the default interval, 15: about 1 s pauses
    t.statusReport = 1s;
    t.probe.room = douyin::RoomProbeTimings{30s, 500ms};
    app_.detector->setTimings(t);
  }
  ~DetectionEndToEnd() override { (void)app_.StopDetection(); }

  void setRoom(int status) {
    test::LiveRoomPageOptions o;
    o.nickname = "夜间电台";
    o.status = status;
    o.hlsFullHd = o.hlsHd = hls_.finishedUrl();
    fake_.liveRoom(kRoomId, o);
  }
  std::vector<std::string> statusEvents(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& p : shell_->payloads("streamer:status")) {
      if (p["id"] == id && (out.empty() || out.back() != p["status"])) out.push_back(p["status"]);
    }
    return out;
  }
  // Polls until `done`, noting each new status of the streamer's recordings entry.
  bool watchUntil(const std::string& id, const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      auto all = app_.GetAllRecordings();
      if (auto it = all.find(id); it != all.end()) {
        if (entryStatuses_.empty() || entryStatuses_.back() != it->second.Status) {
          entryStatuses_.push_back(it->second.Status);
        }
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  test::TempDir work_;
  test::ScopedWorkingDir cwd_;
  test::TempDir saveRoot_;
  test::FakeDouyin fake_;
  // The stream plays out over about two seconds, as a live one would.
  test::HlsStream hls_{{.seconds = 4, .segmentDelay = 500ms}};
  test::LogCapture log_;
  std::shared_ptr<test::EventCapture> shell_ = std::make_shared<test::EventCapture>();
  Storage storage_{work_.file("data/streamers.json")};
  App app_{storage_};
  std::vector<std::string> entryStatuses_;
};

TEST_P(DetectionEndToEnd, RoomGoesLiveIsRecordedAndGoesOffline) {
  const Mode mode = GetParam();
  config::Config config = fake_.config();
  config.detector.roomProbe = mode.roomProbe;
  config::setCurrent(config);
  AppSettings settings = app_.GetSettings();
  settings.SavePath = saveRoot_.str();
  settings.SliceDuration = mode.sliceDuration;
  settings.RecordFormat = mode.format;
  ASSERT_FALSE(app_.UpdateSettings(settings));

  setRoom(4);
  auto added = app_.AddStreamer("https://live.douyin.com/" + kRoomId);
  ASSERT_TRUE(added.ok()) << added.error().message();
  const std::string id = added->ID;
  EXPECT_EQ(added->Name, "夜间电台");
  EXPECT_EQ(added->RecordStrategy, "auto");

  ASSERT_FALSE(app_.StartDetection());
  ASSERT_TRUE(watchUntil(id, [&] { return !statusEvents(id).empty(); }));
  EXPECT_EQ(statusEvents(id), std::vector<std::string>{"offline"});
  EXPECT_TRUE(app_.GetAllRecordings().empty());

  // The room goes live; once ffmpeg has fetched the playlist the broadcast is over, so
  // the next cycle after the recording finds the room ended.
  setRoom(2);
  ASSERT_TRUE(watchUntil(id, [&] { return hls_.playlistRequests() > 0; }));
  setRoom(4);
  ASSERT_TRUE(watchUntil(id, [&] { return statusEvents(id).size() == 3; }));

  EXPECT_EQ(statusEvents(id), (std::vector<std::string>{"offline", "live", "offline"}));
  EXPECT_EQ(entryStatuses_, (std::vector<std::string>{"recording", "completed"}));
  EXPECT_EQ(app_.GetStreamers()[0].Status, "offline");
  EXPECT_EQ(log_.count("主播 夜间电台 正在直播，开始录制..."), 1);
  EXPECT_EQ(log_.count("主播 夜间电台 录制完成"), 1);
  EXPECT_EQ(log_.count("✅ 录制完成"), 1);
  const bool inBrowser = mode.roomProbe == config::DetectorSettings::RoomProbe::kBrowser;
  EXPECT_EQ(log_.count("🌐 使用浏览器检测直播间状态") > 0, inBrowser);
  EXPECT_EQ(log_.count("🔍 使用HTTP检测直播间状态") > 0, !inBrowser);

  // A single MP4 or FLV file is rewritten after the recording, beside the next check:
  // the files are looked at once they all have their final form.
  (void)watchUntil(id, [&] {
    auto now = filesIn(saveRoot_.path() / "夜间电台");
    return !now.empty() && std::all_of(now.begin(), now.end(), [&](const std::string& f) {
      return RE2::FullMatch(f, mode.filePattern);
    });
  });
  auto files = filesIn(saveRoot_.path() / "夜间电台");
  ASSERT_FALSE(files.empty());
  std::set<std::string> stamps;
  for (const auto& f : files) {
    std::string stamp;
    EXPECT_TRUE(RE2::FullMatch(f, mode.filePattern, &stamp)) << f;
    stamps.insert(stamp);
  }
  EXPECT_EQ(stamps.size(), 1u);  // one attempt
  if (mode.sliceDuration > 0) {
    EXPECT_GE(files.size(), 2u);
  } else {
    EXPECT_EQ(files.size(), 1u);
  }

  ASSERT_FALSE(app_.StopDetection());
  EXPECT_TRUE(app_.detector->watchedIds().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DetectionEndToEnd,
    ::testing::Values(
        Mode{"SingleFileInTheBrowser", 0, "mp4", R"(夜间电台_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)\.mp4)",
             config::DetectorSettings::RoomProbe::kBrowser},
        Mode{"SegmentsOverHttp", 1, "ts", R"(夜间电台_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)_\d{3}\.ts)",
             config::DetectorSettings::RoomProbe::kHttpFirst}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
