// Recording as a user keeps it: the duration limit, the quick resume after a dropped
// connection, and the events that say so (the page's and the webhook's). The program's
// detector reads the fake Douyin's room over HTTP; the real ffmpeg records a local
// rolling live stream and the real ffprobe looks at the files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/browser_test_support.h"
#include "core/app/app.h"
#include "core/log/logger.h"
#include "support/dropped_stream_room.h"
#include "support/event_capture.h"
#include "support/fake_douyin.h"
#include "support/flv_stream.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/webhook_receiver.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kRoomId = "7399990000";

// Polls until `done`; false when `bound` (a safety net, not a timing requirement) passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
const std::string kNickname = "晨间电台";

class RecordingEndToEnd : public ::testing::Test {
 protected:
  RecordingEndToEnd() : cwd_(work_.path()) {
    log::setEchoToStdout(false);
    config::Config c = fake_.config();  // rooms read over HTTP first
    c.notify.webhookUrl = webhook_.url();
    config::setCurrent(c);
    app_.ctx.store(shell_);
    DetectorTimings t;
    t.monitorPass = 500ms;
    // The default interval (15) makes a pause of 60 s: longer than any wait below, so a
    // second attempt that waited for the pause fails the test.
    t.intervalUnit = 4s;
    t.statusReport = 1s;
    app_.detector->setTimings(t);
  }
  ~RecordingEndToEnd() override {
    (void)app_.StopDetection();
    config::setCurrent(config::defaults());
  }

  void startRecording(const std::string& format, std::int64_t limit, const std::string& quality = "原画",
                      const std::string& roomId = kRoomId) {
    AppSettings s = app_.GetSettings();
    s.SavePath = saveRoot_.str();
    s.SliceDuration = 0;
    s.RecordFormat = format;
    s.LimitDuration = limit;
    s.RecordQuality = quality;
    ASSERT_FALSE(app_.UpdateSettings(s));
    auto added = app_.AddStreamer("https://live.douyin.com/" + roomId);
    ASSERT_TRUE(added.ok()) << added.error().message();
    id_ = added->ID;
    ASSERT_FALSE(app_.StartDetection());
  }
  bool events(const std::string& name, std::size_t n, std::chrono::milliseconds bound = 45s) {
    return shell_->waitFor(name, [n](const auto& seen) { return seen.size() >= n; }, bound);
  }
  // Stops detection (a running ffmpeg is killed) and waits for the last end event.
  void stopAndSettle(std::size_t started) {
    ASSERT_FALSE(app_.StopDetection());
    EXPECT_TRUE(events("recording:finished", started, 60s));
  }

  test::TempDir work_;
  test::ScopedWorkingDir cwd_;
  test::TempDir saveRoot_;
  test::FakeDouyin fake_;
  test::HlsStream hls_{{.seconds = 90}};
  test::DroppedStreamRoom room_{fake_, hls_, kRoomId, kNickname};
  test::WebhookReceiver webhook_;
  test::LogCapture log_;
  std::shared_ptr<test::EventCapture> shell_ = std::make_shared<test::EventCapture>();
  Storage storage_{work_.file("data/streamers.json")};
  App app_{storage_};
  std::string id_;
};

TEST_F(RecordingEndToEnd, DurationLimitEndsEachAttemptWithAFinishedFileAndTheNextBeginsAtOnce) {
  startRecording("ts", 5);
  ASSERT_TRUE(events("recording:finished", 1));
  ASSERT_TRUE(events("recording:started", 2)) << "no second attempt before the pause would have ended";
  stopAndSettle(2);

  EXPECT_GE(log_.count("⏱️ 录制已达到限制时长 5 秒，结束本次录制"), 1);
  auto finished = shell_->payloads("recording:finished");
  auto started = shell_->payloads("recording:started");
  const std::filesystem::path first = finished[0]["file"].get<std::string>();
  EXPECT_EQ(first, started[0]["file"].get<std::string>());
  EXPECT_NE(first, started[1]["file"].get<std::string>());  // the next attempt, the next file
  // Ended on request: ffmpeg wrote the end of the file itself.
  auto media = test::probeMedia(first);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mpegts");
  EXPECT_GT(media->duration, 1.0);
  EXPECT_EQ(finished[0]["bytes"], std::filesystem::file_size(first));
  EXPECT_GE(finished[0]["duration_s"].get<int>(), 4);  // about the limit (whole seconds of ffmpeg)

  // The webhook heard the same, in order.
  ASSERT_TRUE(webhook_.waitFor(4));
  auto bodies = webhook_.bodies();
  std::vector<std::string> kinds;
  for (const auto& b : bodies) kinds.push_back(json::parse(b)["event"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"recording_started", "recording_finished", "recording_started",
                                             "recording_finished"}));
  EXPECT_EQ(json::parse(bodies[1]), json(finished[0]));
  EXPECT_EQ(json::parse(bodies[0])["anchor"], kNickname);
  EXPECT_EQ(json::parse(bodies[0])["streamer"], id_);
}

TEST_F(RecordingEndToEnd, ADroppedConnectionResumesIntoTheNextFileAtOnce) {
  startRecording("mp4", 0);
  // Some seconds into the recording, the stream server drops the connection.
  ASSERT_TRUE(eventually([&] { return hls_.served().size() >= 8; }, 60s));
  room_.drop();
  ASSERT_TRUE(events("recording:started", 2)) << "no resume before the pause would have ended";
  ASSERT_TRUE(eventually([&] { return room_.gap().has_value(); }, 60s));
  // Stopping kills ffmpeg: let the second recording put something on disk first.
  const std::filesystem::path second = shell_->payloads("recording:started")[1]["file"].get<std::string>();
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return std::filesystem::file_size(second, ec) > 0 && !ec;
  }, 90s));
  stopAndSettle(2);

  auto gap = room_.gap();
  ASSERT_TRUE(gap);
  std::cout << "resume gap: " << gap->seconds << " s, segments missing: " << gap->missing() << "\n";
  EXPECT_GT(hls_.droppedRequests(), 0);
  EXPECT_EQ(log_.count("🔄 主播 " + kNickname + " 的录制已结束，立即重新检测以继续录制"), 1);
  EXPECT_EQ(log_.count("主播 " + kNickname + " 正在直播，开始录制..."), 2);

  // Two files, each a real MP4 (the first ended when the connection dropped, the second
  // when detection stopped).
  auto finished = shell_->payloads("recording:finished");
  ASSERT_EQ(finished.size(), 2u);
  for (const auto& f : finished) {
    const std::filesystem::path file = f["file"].get<std::string>();
    EXPECT_EQ(file.extension(), ".mp4");
    auto media = test::probeMedia(file);
    ASSERT_TRUE(media) << file;
    EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2") << file;
  }
  EXPECT_NE(finished[0]["file"], finished[1]["file"]);
}

TEST_F(RecordingEndToEnd, ALiveRoomWhoseHlsAddressIsGoneIsRecordedFromFlv) {
  test::FlvStream flv;
  const std::string gone = flv.baseUrl() + "/stage/stream-1_or4.m3u8";  // answers 404
  test::LiveRoomPageOptions room;
  room.nickname = "夜间电台";
  room.hlsFullHd = room.hlsHd = gone;
  room.flvFullHd = room.flvHd = flv.url();
  fake_.liveRoom("7377770000", room);
  startRecording("ts", 0, "原画", "7377770000");
  ASSERT_TRUE(events("recording:started", 1));
  const std::filesystem::path file = shell_->payloads("recording:started")[0]["file"].get<std::string>();
  // Stopping kills ffmpeg: let it put some of the stream on disk first.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return std::filesystem::file_size(file, ec) > 0 && !ec;
  }, 90s));
  stopAndSettle(1);

  EXPECT_EQ(log_.count("⚠️ HLS地址不可用，改用FLV录制: HTTP状态码 404"), 1);
  EXPECT_EQ(log_.first("📹 录制URL: "), "📹 录制URL: " + flv.url());
  EXPECT_EQ(log_.count("📹 录制URL: " + gone), 0);
  EXPECT_EQ(log_.count("▶️  FFmpeg进程启动中..."), 1);  // killed by the Stop: no second try
  EXPECT_EQ(flv.requests(), 1);
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media) << file;
  EXPECT_EQ(media->formatName, "mpegts");
  EXPECT_EQ(media->codecs, (std::vector<std::string>{"h264", "aac"}));
  EXPECT_GT(media->duration, 0.5);
}

struct QualityCase {
  const char* name;
  const char* quality;  // the 录制质量 setting
  bool fullHdWorks;     // FULL_HD1 is the stream (else an address nothing answers)
  bool hdWorks;         // HD1 is the stream (else absent)
  bool fallsBack;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const QualityCase& c, std::ostream* out) { *out << c.name; }

class RecordingQuality : public RecordingEndToEnd, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(RecordingQuality, TheChosenAddressIsRecorded) {
  const auto& c = GetParam();
  const std::string dead = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/dead.m3u8";
  test::LiveRoomPageOptions room;
  room.nickname = "画质电台";
  room.hlsFullHd = c.fullHdWorks ? hls_.finishedUrl() : dead;
  room.hlsHd = c.hdWorks ? hls_.finishedUrl() : "";
  fake_.liveRoom("7388880000", room);
  startRecording("ts", 0, c.quality, "7388880000");
  ASSERT_TRUE(events("recording:finished", 1, 90s));
  ASSERT_FALSE(app_.StopDetection());

  EXPECT_EQ(log_.count("📹 录制URL: " + hls_.finishedUrl()), 1);
  EXPECT_EQ(log_.count("📹 录制URL: " + dead), 0);
  EXPECT_EQ(log_.count("⚠️ 录制质量 超清 (HD1) 无直播流地址，改用 m3u8: FULL_HD1"), c.fallsBack ? 1 : 0);
  const std::filesystem::path file = shell_->payloads("recording:finished")[0]["file"].get<std::string>();
  auto media = test::probeMedia(file);
  ASSERT_TRUE(media);
  EXPECT_GT(media->duration, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingQuality,
                         ::testing::Values(QualityCase{"SuperIsHd", "超清", false, true, false},
                                           QualityCase{"MissingHdFallsToTheBestAbove", "超清", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
