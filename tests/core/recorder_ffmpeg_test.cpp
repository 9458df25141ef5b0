// doRecord with the real ffmpeg copying a local HLS stream.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include "platform/process_names.h"
#include "core/naming/record_naming.h"
#include "detector_test_support.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;

// Every start stamp that a recording begun between the two points may carry.
std::set<std::string> stampsBetween(std::chrono::system_clock::time_point from,
                                    std::chrono::system_clock::time_point to) {
  std::set<std::string> out;
  // One second is added at both ends. Steps of a second from 10.9 to 12.1 visit 9.9, 10.9, 11.9
  // and 12.9, so the stamps 10, 11 and 12 are all in the set.
  for (auto t = from - 1s; t <= to + 1s; t += 1s) out.insert(recordStartStamp(t));
  return out;
}

bool isTransportStream(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // MPEG-TS consists of packets of 188 bytes that each begin with 0x47. The size is tested first,
  // so bytes[188] exists when it is read; a file that cannot be opened gives an empty string and
  // thus false.
  return bytes.size() >= 188 * 4 && bytes.size() % 188 == 0 && bytes[0] == 0x47 && bytes[188] == 0x47;
}

// Runs doRecord on a thread of its own and notes every status the entry shows.
class RecordingRun {
 public:
  // The thread gets its own copies of the token, stream and streamer but refers to the harness,
  // which must outlive this object. It touches no member here, so seen_ needs no lock as long as
  // note() is called from the test's thread.
  RecordingRun(DetectorHarness& h, utils::CancelToken cancel, douyin::StreamInfo stream, Streamer streamer)
      : h_(h), id_(streamer.ID) {
    // Taken before the thread starts, so the recording's stamp cannot be earlier than this.
    started_ = std::chrono::system_clock::now();
    result_ = std::async(std::launch::async, [&h, cancel, stream, streamer] {
      h.detector().doRecord(cancel, stream, streamer);
    });
  }
  // Waits for doRecord to return, collecting the statuses seen meanwhile.
  void finish() {
    while (result_.wait_for(2ms) != std::future_status::ready) note();
    // doRecord may set the last status after the final poll, so one more look is needed once it
    // has returned.
    note();
    ended_ = std::chrono::system_clock::now();
  }
  // An empty status means there is no entry yet. Repeats in a row are merged, so hundreds of polls
  // come down to "recording", "completed". A status shorter than the gap between two polls can go
  // unseen.
  void note() {
    std::string s = h_.statusOf(id_);
    if (!s.empty() && (seen_.empty() || seen_.back() != s)) seen_.push_back(s);
  }
  [[nodiscard]] const std::vector<std::string>& seen() const { return seen_; }
  [[nodiscard]] std::chrono::system_clock::time_point started() const { return started_; }
  // Has a meaning only after finish(), which sets it.
  [[nodiscard]] std::chrono::system_clock::time_point ended() const { return ended_; }

 private:
  DetectorHarness& h_;
  std::string id_;
  // The future waits for the thread when it is destroyed, so the thread does not run on past this
  // object.
  std::future<void> result_;
  std::vector<std::string> seen_;
  std::chrono::system_clock::time_point started_, ended_;
};

TEST(RecorderFfmpeg, SingleFileModeWritesOneTransportStreamNamedByAnchorAndStartStamp) {
  test::HlsStream hls({.seconds = 4, .segmentDelay = 300ms});
  DetectorHarness h({});
  h.settings(0, "mp4");
  EXPECT_EQ(h.detector().ffmpegPath(), platform::kFfmpegProgramName);  // none in the working directory

  // The stream's anchor and the streamer's stored name differ on purpose: folder and file must
  // follow the anchor, with "|" turned into "_".
  RecordingRun run(h, {}, test::liveStream("测试主播|一号", hls.finishedUrl()),
                   test::streamerRecord("20250101000001", "旧名", "https://live.douyin.com/1"));
  run.finish();

  EXPECT_EQ(run.seen(), (std::vector<std::string>{"recording", "completed"}));
  const auto folder = h.saveRoot().path() / "测试主播_一号";
  auto files = DetectorHarness::filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  std::string stamp;
  ASSERT_TRUE(RE2::FullMatch(files[0], R"(测试主播_一号_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)\.mp4)", &stamp)) << files[0];
  // The pattern shows just the shape of the stamp; this ties it to the time of the run.
  EXPECT_TRUE(stampsBetween(run.started(), run.ended()).count(stamp)) << stamp;
  EXPECT_TRUE(isTransportStream(folder / files[0]));  // mp4 only names the extension
  // One request for each second of the stream: no segment was fetched twice or left out.
  EXPECT_EQ(hls.segmentRequests(), 4);

  auto info = h.app().GetRecordingInfo("20250101000001");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->StreamerID, "20250101000001");
  EXPECT_EQ(info->FileSize, 0);
  // ended_ is taken a little after the recording computed its duration, and both are cut to whole
  // seconds. A run of 4.99 s seen as 5.01 s gives 4 against 5, hence the tolerance of one.
  auto upper = std::chrono::duration_cast<std::chrono::seconds>(run.ended() - info->StartTime).count();
  EXPECT_LE(info->Duration, upper);
  EXPECT_GE(info->Duration, upper - 1);
  EXPECT_EQ(h.log().count("✅ 录制完成"), 1);
  EXPECT_EQ(h.log().count("❌ 录制出错"), 0);
  EXPECT_EQ(h.log().count("📝 文件名: " + files[0]), 1);
  EXPECT_EQ(h.log().count("📁 保存目录: " + folder.string()), 1);
}

TEST(RecorderFfmpeg, SegmentModeWritesNumberedSlicesFromZero) {
  test::HlsStream hls({.seconds = 4, .segmentDelay = 100ms});
  DetectorHarness h({});
  h.settings(1, "ts");

  RecordingRun run(h, {}, test::liveStream("切片", hls.finishedUrl()),
                   test::streamerRecord("20250101000002", "切片", "https://live.douyin.com/2"));
  run.finish();

  EXPECT_EQ(run.seen(), (std::vector<std::string>{"recording", "completed"}));
  auto files = DetectorHarness::filesIn(h.saveRoot().path() / "切片");
  // A lower bound instead of one file per second: the video is copied, so ffmpeg can cut only at
  // key frames.
  ASSERT_GE(files.size(), 2u);
  std::string firstStamp;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string stamp, number;
    ASSERT_TRUE(RE2::FullMatch(files[i], R"(切片_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)_(\d{3})\.ts)", &stamp, &number))
        << files[i];
    // Relies on the names coming in sorted order, where three padded digits sort like numbers. A
    // gap or a start at 1 would fail here.
    EXPECT_EQ(std::stoi(number), static_cast<int>(i));
    if (i == 0) firstStamp = stamp;
    EXPECT_EQ(stamp, firstStamp);  // one attempt, one stamp
  }
}

// Globally one MP4 file per broadcast; a streamer with its own format (and slices) is
// recorded in that container, as the registry has it when the recording starts (the
// worker's copy of the record is older).
TEST(RecorderFfmpeg, AStreamersOwnFormatAndSlicesGiveTheContainerWritten) {
  test::HlsStream hls({.seconds = 4});
  struct Case {
    const char* anchor;
    std::optional<std::string> format;
    std::optional<std::int64_t> slice;
    const char* namePattern;  // the files' names after "<anchor>_<stamp>"
    const char* container;    // as ffprobe names it
  };
  // The first streamer overrides both settings. The second sets no slice length and so takes the
  // global 0, which means one file; its "ts" must still win over the global "mp4".
  const std::vector<Case> cases = {
      {"自有切片", "flv", 2, R"(_\d{3}\.flv)", "flv"},
      {"自有格式", "ts", std::nullopt, R"(\.ts)", "mpegts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    DetectorHarness h({});
    h.settings(0, "mp4");
    // This older copy without the overrides is what doRecord receives, so the settings can come
    // only from the registry entry made below.
    const Streamer copy = test::streamerRecord("20250101000009", c.anchor, "https://live.douyin.com/9");
    Streamer own = copy;
    own.RecordFormat = c.format;
    own.SliceDuration = c.slice;
    {
      // The lock is confined to this block, so it is not held while the recording runs.
      std::unique_lock lock(h.app().mutex);
      h.app().streamers = {own};
    }

    RecordingRun run(h, {}, test::liveStream(c.anchor, hls.finishedUrl()), copy);
    run.finish();

    EXPECT_EQ(run.seen(), (std::vector<std::string>{"recording", "completed"}));
    const auto folder = h.saveRoot().path() / c.anchor;
    const auto files = DetectorHarness::filesIn(folder);
    ASSERT_FALSE(files.empty());
    if (c.slice) {
      EXPECT_GE(files.size(), 2u);  // 4 s in slices of 2
    }
    for (const std::string& file : files) {
      // The anchor goes into the pattern as it is, which works because neither name contains a
      // character with a meaning in regular expressions.
      EXPECT_TRUE(RE2::FullMatch(file, std::string(c.anchor) + R"(_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)" + c.namePattern))
          << file;
      auto media = test::probeMedia(folder / file);
      ASSERT_TRUE(media.has_value()) << file;
      EXPECT_EQ(media->formatName, c.container) << file;
    }
  }
}

// Settings changed while a recording runs: that one keeps what it began with (one MP4,
// rewritten into its container at the end), the streamer's next one uses the new ones.
TEST(RecorderFfmpeg, ARecordingUnderWayKeepsItsSettingsAndTheNextUsesTheNewOnes) {
  test::HlsStream hls({.seconds = 4, .segmentDelay = 400ms});
  DetectorHarness h({});
  h.settings(0, "mp4");
  const Streamer streamer = test::streamerRecord("20250101000010", "改设置", "https://live.douyin.com/10");
  {
    std::unique_lock lock(h.app().mutex);
    h.app().streamers = {streamer};
  }
  const auto folder = h.saveRoot().path() / "改设置";

  auto first = std::async(std::launch::async, [&] {
    h.detector().doRecord({}, test::liveStream("改设置", hls.finishedUrl()), streamer);
  });
  // The change must come after the recording has begun; made sooner, it would apply to this
  // recording as well.
  ASSERT_TRUE(test::eventually([&] { return h.statusOf(streamer.ID) == "recording"; }, 60s));
  // A false result means there was no error.
  ASSERT_FALSE(h.app().UpdateStreamerSettings(streamer.ID, {{"recordFormat", "flv"}, {"sliceDuration", 2}}));
  // Checks the premise: had the recording ended already, keeping its old settings would prove
  // nothing.
  ASSERT_NE(first.wait_for(0s), std::future_status::ready) << "the change came after the recording";
  first.get();
  // The rewrite into MP4 runs after the attempt, on its own thread.
  std::string written;
  // The name ends in .mp4 from the start while the content is MPEG-TS, so probing the container is
  // what tells when the rewrite is done. Anything other than exactly one file counts as not yet
  // finished.
  ASSERT_TRUE(test::eventually([&] {
    const auto files = DetectorHarness::filesIn(folder);
    if (files.size() != 1) return false;
    written = files[0];
    auto media = test::probeMedia(folder / written);
    return media && media->formatName.find("mp4") != std::string::npos;
  }, 60s)) << written;
  EXPECT_TRUE(RE2::FullMatch(written, R"(改设置_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp4)")) << written;

  // Receives the same old copy of the streamer, so the new format and slice length have to come
  // from the registry.
  h.detector().doRecord({}, test::liveStream("改设置", hls.finishedUrl()), streamer);
  std::vector<std::string> slices;
  for (const std::string& file : DetectorHarness::filesIn(folder)) {
    if (file != written) slices.push_back(file);
  }
  ASSERT_GE(slices.size(), 2u);
  for (const std::string& file : slices) {
    EXPECT_TRUE(RE2::FullMatch(file, R"(改设置_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_2)?_\d{3}\.flv)")) << file;
    auto media = test::probeMedia(folder / file);
    ASSERT_TRUE(media.has_value()) << file;
    EXPECT_EQ(media->formatName, "flv") << file;
  }
}

TEST(RecorderFfmpeg, PercentSignsInTheSavePathAndNameAreKeptLiterallyInSegmentFiles) {
  test::HlsStream hls({.seconds = 2});
  // Each name fails in its own way if taken for a pattern: "%d%s%n" holds directives, "50%%" would
  // shrink to one sign, and a lone "%" is an incomplete one.
  for (const std::string anchor : {"满100%好评", "%d%s%n主播", "50%%", "%"}) {
    SCOPED_TRACE(anchor);
    DetectorHarness h({});
    AppSettings s = h.app().GetSettings();
    // The folder contains the very pattern used for slices, so a number put in there instead of in
    // the file name would be noticed.
    s.SavePath = (h.saveRoot().path() / "存%03d储").string();
    s.SliceDuration = 1;
    s.RecordFormat = "ts";
    ASSERT_FALSE(h.app().UpdateSettings(s));

    RecordingRun run(h, {}, test::liveStream(anchor, hls.finishedUrl()),
                     test::streamerRecord("20250101000005", anchor, "https://live.douyin.com/5"));
    run.finish();

    EXPECT_EQ(run.seen(), (std::vector<std::string>{"recording", "completed"}));
    const auto folder = h.saveRoot().path() / "存%03d储" / anchor;
    auto files = DetectorHarness::filesIn(folder);
    ASSERT_GE(files.size(), 1u);
    ASSERT_TRUE(files[0].starts_with(anchor + "_") && files[0].ends_with("_000.ts")) << files[0];
    EXPECT_TRUE(isTransportStream(folder / files[0]));
    // "_000.ts" has seven characters; taking them off and adding the pattern gives the name as
    // logged, with single percent signs and not the doubled ones ffmpeg receives.
    EXPECT_EQ(h.log().count("📝 文件名: " + files[0].substr(0, files[0].size() - 7) + "_%03d.ts"), 1);
  }
}

TEST(RecorderFfmpeg, AnExistingFileIsNeverOverwrittenTheRecordingTakesTheNextCopyNumber) {
  test::HlsStream hls({.seconds = 2});
  DetectorHarness h({});
  h.settings(0, "ts");
  // "小明🎉" cleans to "小明": an earlier recording of "小明🌟" holds every name that
  // this one could be given in the next seconds.
  const auto folder = h.saveRoot().path() / "小明";
  std::filesystem::create_directories(folder);
  const auto now = std::chrono::system_clock::now();
  std::set<std::string> earlier;
  // 123 names, from two seconds ago to two minutes ahead, so the plain name is taken whichever
  // second the recording starts in.
  for (auto t = now - 2s; t <= now + 120s; t += 1s) {
    earlier.insert(recordFileName("小明", recordStartStamp(t), "ts", false));
    // The stamps have a fixed width and sort in time order, so the last element of the set is the
    // name just inserted.
    test::writeText(folder / *earlier.rbegin(), "earlier recording");
  }

  RecordingRun run(h, {}, test::liveStream("小明🎉", hls.finishedUrl()),
                   test::streamerRecord("20250101000006", "小明🎉", "https://live.douyin.com/6"));
  run.finish();

  EXPECT_EQ(run.seen(), (std::vector<std::string>{"recording", "completed"}));
  std::vector<std::string> added;
  for (const std::string& f : DetectorHarness::filesIn(folder)) {
    if (earlier.count(f)) {
      // Comparing inside EXPECT_TRUE keeps the content out of the failure message, which matters
      // if a video has replaced the text.
      EXPECT_TRUE(test::readText(folder / f) == "earlier recording") << f << " was overwritten";
    } else {
      added.push_back(f);
    }
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(RE2::FullMatch(added[0], R"(小明_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_2\.ts)")) << added[0];
  EXPECT_TRUE(isTransportStream(folder / added[0]));
}

TEST(RecorderFfmpeg, CancellationHasFfmpegFinishTheMp4SliceItWrites) {
  test::HlsStream hls({.seconds = 60});  // a live stream that goes on
  DetectorHarness h({});
  // Slices of an hour keep the test to a single one, still open at the cancellation. An MP4 gets
  // its index when it is closed, so a killed ffmpeg would leave a file that does not play.
  h.settings(3600, "mp4");
  utils::CancelToken worker;

  RecordingRun run(h, worker, test::liveStream("停止", hls.rollingUrl()),
                   test::streamerRecord("20250101000003", "停止", "https://live.douyin.com/3"));
  const std::filesystem::path folder = h.saveRoot().path() / "停止";
  // The slice is open, and more of the stream has come since: some of it is in there.
  ASSERT_TRUE(test::eventually([&] { return DetectorHarness::filesIn(folder).size() == 1; }));
  const std::size_t servedAtOpen = hls.served().size();
  ASSERT_TRUE(test::eventually([&] { return hls.served().size() >= servedAtOpen + 2; }));
  worker.cancel();
  run.finish();

  // The address is on ffmpeg's command line, which is how the process is found; none may be left
  // once doRecord has returned.
  EXPECT_TRUE(test::processesWith(hls.rollingUrl()).empty());
  EXPECT_EQ(h.statusOf("20250101000003"), "completed");
  EXPECT_EQ(h.log().count("⏹️ 停止录制: FFmpeg已写完文件并退出"), 1);
  EXPECT_EQ(h.log().count("❌ 录制出错"), 0);
  const auto files = DetectorHarness::filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  // The slice has its index: it plays.
  auto media = test::probeMedia(folder / files[0]);
  ASSERT_TRUE(media) << files[0] << " does not play";
  // ffprobe's name for the whole MP4 family. Unlike the single-file mode, slices are written in
  // the chosen container directly.
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_GT(media->duration, 0.5);
  EXPECT_EQ(media->codecs, (std::vector<std::string>{"h264", "aac"}));
}

TEST(RecorderFfmpeg, AnFfmpegThatDoesNotFinishWithinTheGraceIsKilledAndTheEntryBecomesAnError) {
  test::HlsStream hls;  // the live playlist never moves on: ffmpeg waits in a read
  DetectorHarness h({});
  h.settings(0, "ts");
  DetectorTimings timings;
  // A short grace keeps the test quick, and the log line below must show this value as 1.0.
  timings.stopGrace = 1s;
  h.detector().setTimings(timings);
  utils::CancelToken worker;

  RecordingRun run(h, worker, test::liveStream("直播中", hls.liveUrl()),
                   test::streamerRecord("20250101000005", "直播中", "https://live.douyin.com/4"));
  // Waits for the process itself, as the status alone does not show that ffmpeg is running yet.
  ASSERT_TRUE(test::eventually([&] { return !test::processesWith(hls.liveUrl()).empty(); }));
  std::this_thread::sleep_for(1200ms);  // so that the duration counts at least one second
  EXPECT_EQ(h.statusOf("20250101000005"), "recording");

  worker.cancel();
  run.finish();
  EXPECT_TRUE(test::processesWith(hls.liveUrl()).empty());

  auto info = h.app().GetRecordingInfo("20250101000005");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Status, "error");
  EXPECT_GE(info->Duration, 1);
  EXPECT_EQ(h.log().count("⚠️ FFmpeg在1.0秒内未结束，已强制终止"), 1);
  // Signal 9 is SIGKILL. An ffmpeg that had to be killed makes the entry an error, while one that
  // finishes within the grace makes it completed.
  EXPECT_EQ(h.log().count("❌ 录制出错: signal 9 (录制时长: "), 1);
  EXPECT_EQ(h.log().count("⏹️  FFmpeg进程已结束 (运行时长: "), 1);
}

TEST(RecorderFfmpeg, WithoutAnyFfmpegTheAttemptEndsBeforeTheTable) {
  test::TempDir emptyPath;
  // With PATH naming an empty folder, and none in the working directory, the program cannot be
  // found. The folder is declared first so that it outlasts the variable.
  test::ScopedEnv path("PATH", emptyPath.str());
  DetectorHarness h({});
  h.settings(0, "ts");

  // Called directly, without a thread, because the attempt ends before anything is started.
  h.detector().doRecord({}, test::liveStream("无程序", "http://127.0.0.1:1/x.m3u8"),
                        test::streamerRecord("20250101000004", "无程序", "https://live.douyin.com/4"));

  EXPECT_EQ(h.log().count(std::string("❌ FFmpeg不存在: ") + platform::kFfmpegProgramName), 1);
  // The full command is logged although the program is missing, so the log still shows what would
  // have been run.
  EXPECT_EQ(h.log().count(std::string("🔧 FFmpeg完整命令: ") + platform::kFfmpegProgramName + " [-y -v warning"), 1);
  EXPECT_FALSE(h.app().GetRecordingInfo("20250101000004"));
  EXPECT_TRUE(h.app().GetAllRecordings().empty());
}

}  // namespace
}  // namespace ombrix
