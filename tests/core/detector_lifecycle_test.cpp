// The detector without watch workers: start and stop, the recording list, the status
// report and the recordings table as the page reads it.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <atomic>
#include <thread>

#include "platform/process_names.h"
#include "frontends/bridge/method_table.h"
#include "core/detector/status_report.h"
#include "detector_test_support.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;

// Periods short enough that a test sees several passes and reports within a second. The 60 s
// bounds on the waits below are reached only by a run that has gone wrong.
DetectorTimings quick() {
  DetectorTimings t;
  t.monitorPass = 100ms;
  t.statusReport = 100ms;
  t.intervalUnit = 10ms;  // the default interval, 15: 150 ms pauses
  return t;
}

TEST(DetectorLifecycle, NewDetectorTakesFfmpegFromTheWorkingDirectoryElseTheBareName) {
  {
    // The enclosing block destroys this harness before the second one is built, so the two cases
    // never overlap.
    DetectorHarness h({.fakeFfmpeg = true});
    EXPECT_EQ(h.detector().ffmpegPath(), h.work().file(platform::kFfmpegProgramName));
    EXPECT_EQ(h.log().count("使用 ffmpeg 路径: " + h.work().file(platform::kFfmpegProgramName)), 1);
    EXPECT_FALSE(h.detector().isRunning());
  }
  DetectorHarness h({});
  EXPECT_EQ(h.detector().ffmpegPath(), platform::kFfmpegProgramName);
  // The warning names the full path that was looked for, while ffmpegPath() keeps the bare name
  // and so leaves the lookup to the system.
  EXPECT_EQ(h.log().count("警告: 应用目录下未找到 ffmpeg (" + h.work().file(platform::kFfmpegProgramName) + ")，将尝试使用系统 ffmpeg"), 1);
}

TEST(DetectorLifecycle, StartTwiceOnlyLogsAndStopWhenStoppedDoesNothing) {
  DetectorHarness h({});
  h.app().streamers = {test::streamerRecord("1", "甲", "https://live.douyin.com/1", "manual"),
                       test::streamerRecord("2", "乙", "https://live.douyin.com/2", "Auto")};
  h.detector().setTimings(quick());

  // The result is an optional error, so false means the call succeeded. The second start is no
  // error either: it adds its own log line and leaves the success line at one.
  EXPECT_FALSE(h.app().StartDetection());
  EXPECT_FALSE(h.app().StartDetection());
  EXPECT_TRUE(h.detector().isRunning());
  EXPECT_EQ(h.log().count("✅ 检测器启动成功"), 1);
  EXPECT_EQ(h.log().count("检测器已经在运行中"), 1);
  EXPECT_EQ(h.log().count("当前主播数量: 2"), 1);  // every streamer, whatever its strategy

  // Several passes: neither "manual" nor "Auto" is exactly "auto", so no worker starts
  // and no status changes.
  ASSERT_TRUE(h.shell().waitFor("detector:status", [](const auto& p) { return p.size() >= 4; }, 60s));
  EXPECT_TRUE(h.detector().watchedIds().empty());
  EXPECT_EQ(h.log().count("🔍 开始监控主播"), 0);
  for (const Streamer& s : h.app().GetStreamers()) EXPECT_EQ(s.Status, "undetected");

  EXPECT_FALSE(h.app().StopDetection());
  EXPECT_FALSE(h.detector().isRunning());
  std::this_thread::sleep_for(200ms);  // lets a report that was under way finish its line
  // The baseline is taken only after the settling sleep. The second stop and the 300 ms after it,
  // three report periods of 100 ms, must then add no line at all.
  auto linesAfterStop = h.log().lines().size();
  EXPECT_FALSE(h.app().StopDetection());
  std::this_thread::sleep_for(300ms);  // a stopped reporter would have reported by now
  EXPECT_EQ(h.log().lines().size(), linesAfterStop);

  // A stopped detector starts again with a new monitor loop and reporter.
  auto reports = h.shell().payloads("detector:status").size();
  // Payloads from the first run stay in the shell's record, so the wait asks for more than were
  // there before this start; only the new reporter can satisfy it.
  EXPECT_FALSE(h.app().StartDetection());
  ASSERT_TRUE(h.shell().waitFor("detector:status", [&](const auto& p) { return p.size() > reports; }, 60s));
  EXPECT_EQ(h.log().count("✅ 检测器启动成功"), 2);
}

TEST(DetectorLifecycle, FirstStatusReportComesAtOnceWithExactlyThreeMembers) {
  DetectorHarness h({});
  DetectorTimings t = quick();
  t.statusReport = 10s;  // the real period: only the immediate first report can arrive
  h.detector().setTimings(t);
  h.detector().Start(utils::CancelToken());
  ASSERT_TRUE(h.shell().waitFor("detector:status", [](const auto& p) { return !p.empty(); }, 60s));
  auto first = h.shell().payloads("detector:status").front();
  // Comparing the whole object makes an extra member fail as surely as a missing or changed one.
  EXPECT_EQ(first, (nlohmann::json{{"monitoring", 0}, {"recording", 0}, {"message", "监测0个直播间，暂无录制"}}));
  EXPECT_EQ(h.log().count("监测0个直播间，暂无录制"), 1);
  h.detector().Stop();
}

TEST(StatusMessage, ListsEachRecordingInOrderWithItsSeconds) {
  EXPECT_EQ(statusMessage(3, {}, {}, 1000), "监测3个直播间，暂无录制");
  // Seconds are now minus the start: 1000 - 995 = 5 for 乙 and 1000 - 875 = 125 for 甲, with no
  // conversion to minutes. The lines follow the list, so 乙 stays first although 甲 started earlier.
  EXPECT_EQ(statusMessage(3, {"乙", "甲"}, {{"甲", 875}, {"乙", 995}}, 1000),
            "监测3个直播间，正在录制2个\n  乙: 5s\n  甲: 125s");
}

TEST(RecordingList, ClaimTestsAndAppendsInOneStep) {
  DetectorHarness h({});
  Detector& d = h.detector();
  // Atomic because the threads may count at the same moment. If claiming were a test followed by a
  // separate append, two threads could both find the name absent and both win.
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (d.claimRecording("同一主播")) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
  // One entry shows that the seven losing claims left nothing behind.
  EXPECT_EQ(d.recordingList(), std::vector<std::string>{"同一主播"});

  d.addToRecording("乙");
  d.addToRecording("丙");
  EXPECT_TRUE(d.isRecording("乙"));
  EXPECT_FALSE(d.isRecording("乙 "));  // byte for byte
  d.removeFromRecording("乙");
  // Removing a name that is not listed changes nothing and raises no error.
  d.removeFromRecording("不在列表");
  EXPECT_EQ(d.recordingList(), (std::vector<std::string>{"同一主播", "丙"}));
  auto times = d.recordingTimes();
  // The start times must lose 乙 together with the list; a leftover entry would make this 3.
  EXPECT_EQ(times.size(), 2u);
  EXPECT_TRUE(times.count("同一主播") && times.count("丙"));
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(now - times["丙"], 60);
}

TEST(RecordingsTable, RunningDurationsAreCurrentToTheCallAndCopiesAreHandedOut) {
  DetectorHarness h({});
  EXPECT_TRUE(h.app().GetAllRecordings().empty());
  EXPECT_FALSE(h.app().GetRecordingInfo("x"));
  // Calls go through the bridge, as the page's do. An error is reported with its text, and the
  // result is still returned so the test carries on.
  auto callJson = [&](const char* method, nlohmann::json args) {
    BridgeAnswer a = callBridge(h.app(), method, args);
    EXPECT_TRUE(a.ok) << a.error;
    return a.result;
  };
  EXPECT_EQ(callJson("GetAllRecordings", nlohmann::json::array()), nlohmann::ordered_json::object());
  // The braces build the one-element argument array ["x"]. An unknown ID answers null, whereas the
  // empty table above answers an empty object.
  EXPECT_TRUE(callJson("GetRecordingInfo", {"x"}).is_null());

  const auto now = std::chrono::system_clock::now();
  // The half second past 5 keeps the whole-second duration at 5 or more. The stored 0 shows that
  // the answer is computed from the start time.
  h.app().recordings["a"] = RecordingInfo{"a", now - 5s - 500ms, 0, 0, "recording"};
  // Started 60 s ago but stored as 7: an ended recording must answer 7, which shows it is not
  // recomputed.
  h.app().recordings["b"] = RecordingInfo{"b", now - 60s, 7, 0, "completed"};

  auto all = h.app().GetAllRecordings();
  EXPECT_GE(all["a"].Duration, 5);
  EXPECT_LE(all["a"].Duration, 65);  // a safety bound for a slow machine
  EXPECT_EQ(all["b"].Duration, 7);
  EXPECT_EQ(h.app().GetRecordingInfo("a")->Duration, 0);  // as stored
  EXPECT_EQ(h.app().recordings["a"].Duration, 0);         // the table itself is untouched

  auto json = callJson("GetRecordingInfo", {"b"});
  std::vector<std::string> keys;
  // Collects the keys in the order the answer holds them. Sorted keys would put "duration" first,
  // so this also fixes the member order.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"streamerId", "startTime", "duration", "fileSize", "status"}));
  EXPECT_EQ(json["streamerId"], "b");
  EXPECT_EQ(json["duration"], 7);
  EXPECT_EQ(json["fileSize"], 0);
  EXPECT_EQ(json["status"], "completed");
  // The whole string must match: the fraction is optional, up to nine digits, and the zone is
  // either Z or a numeric offset.
  EXPECT_TRUE(RE2::FullMatch(json["startTime"].get<std::string>(),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))"))
      << json["startTime"];
  auto allJson = callJson("GetAllRecordings", nlohmann::json::array());
  EXPECT_GE(allJson["a"]["duration"].get<int>(), 5);
  // Stopping a detector that was never started answers null, without an error.
  EXPECT_EQ(callJson("StopDetection", nlohmann::json::array()), nullptr);
}


// A running recording's size is what its files hold now; an ended one keeps its final size.
TEST(RecordingsTable, RunningSizeIsReadFromTheFilesAsTheyGrow) {
  DetectorHarness h({});
  AppDetectorHost& host = h.app().detectorHost();
  const std::string single = h.work().file("one.ts");
  // A sliced recording is known by its pattern, not by one file; its size is the sum of the
  // matching files, here 300 + 200 = 500.
  const std::string slices = h.work().file("slice_%03d.ts");
  // The first call enters the recording in the table, and the event brings the file path that the
  // size is later measured from.
  auto started = [&](const std::string& id, const std::string& file) {
    const auto now = std::chrono::system_clock::now();
    host.recordingStarted(id, now);
    host.recordingEvent({notify::RecordingEvent::Kind::kStarted, id, id, id, file, now, 0, 0});
  };
  started("a", single);
  started("b", slices);
  EXPECT_EQ(h.app().GetAllRecordings()["a"].FileSize, 0);  // nothing written yet

  test::writeText(single, std::string(1000, 'x'));
  test::writeText(h.work().file("slice_000.ts"), std::string(300, 'x'));
  test::writeText(h.work().file("slice_001.ts"), std::string(200, 'x'));
  auto all = h.app().GetAllRecordings();
  EXPECT_EQ(all["a"].FileSize, 1000);
  EXPECT_EQ(all["b"].FileSize, 500);
  test::writeText(single, std::string(2500, 'x'));
  EXPECT_EQ(h.app().GetAllRecordings()["a"].FileSize, 2500);
  EXPECT_EQ(h.app().recordings["a"].FileSize, 0);  // measured for the answer only

  // The final size comes from the finished event: 2600, though the file last held 2500 and is
  // removed before the table is read.
  host.recordingEnded("a", true);
  host.recordingEvent({notify::RecordingEvent::Kind::kFinished, "a", "a", "a", single,
                       std::chrono::system_clock::now(), 3, 2600});
  std::filesystem::remove(single);
  auto json = callBridge(h.app(), "GetAllRecordings", nlohmann::json::array()).result;
  EXPECT_EQ(json["a"]["status"], "completed");
  EXPECT_EQ(json["a"]["fileSize"], 2600);
  EXPECT_EQ(json["b"]["fileSize"], 500);

  // A new attempt starts from nothing, not from the previous file.
  test::writeText(single, std::string(10, 'x'));
  host.recordingStarted("a", std::chrono::system_clock::now());
  // one.ts holds 10 bytes and the last attempt ended at 2600, yet the answer is 0:
  // recordingStarted alone brings no path to measure.
  EXPECT_EQ(h.app().GetAllRecordings()["a"].FileSize, 0);
}

TEST(DetectorStatus, SaysWhetherDetectionRunsAndWhatIsWatched) {
  DetectorHarness h({});
  h.app().streamers = {test::streamerRecord("1", "甲", "https://live.douyin.com/1", "manual")};
  h.detector().setTimings(quick());
  auto status = [&] {
    BridgeAnswer a = callBridge(h.app(), "GetDetectorStatus", nlohmann::json::array());
    EXPECT_TRUE(a.ok) << a.error;
    return a.result;
  };
  const char* none = R"("recordNow":[],"skipped":[],"checks":{})";
  // Comparing the dumped text fixes the member order as well as the values.
  EXPECT_EQ(status().dump(), std::string(R"({"running":false,"monitoring":0,"recording":0,)") + none + "}");
  // 立即录制 needs detection running.
  EXPECT_TRUE(h.app().RecordNow("1"));
  ASSERT_FALSE(h.app().StartDetection());
  // Monitoring stays 0 with detection running, because the only streamer is manual.
  EXPECT_EQ(status().dump(), std::string(R"({"running":true,"monitoring":0,"recording":0,)") + none + "}");
  // The manual streamer recorded now is said so, and nothing is stopped that is not recording.
  ASSERT_FALSE(h.app().RecordNow("1"));
  EXPECT_EQ(status()["recordNow"], nlohmann::json::array({"1"}));
  EXPECT_EQ(h.app().StopRecording("1")->message(), "没有正在进行的录制");
  EXPECT_EQ(h.app().RecordNow("9")->message(), "主播不在列表中");
  // The recording list is keyed by name, while recordNow above holds IDs. Adding to the list
  // directly raises the count without any ffmpeg.
  h.detector().addToRecording("甲");
  EXPECT_EQ(status()["recording"], 1);
  h.detector().removeFromRecording("甲");
  ASSERT_FALSE(h.app().StopDetection());
  EXPECT_EQ(status()["running"], false);
}

TEST(StreamerInfo, ANewNameIsSavedAndSentToThePageOnce) {
  DetectorHarness h({});
  h.app().streamers = {test::streamerRecord("1", "直播间_7300000001", "https://live.douyin.com/7300000001", "auto")};
  AppDetectorHost& host = h.app().detectorHost();
  host.updateStreamerInfo("1", "夜读", "");
  host.updateStreamerInfo("1", "夜读", "");  // nothing new: no event
  host.updateStreamerInfo("2", "别人", "");  // not in the list
  auto events = h.shell().payloads("streamer:info");
  // An assertion, because the next line indexes the first event and must not run on an empty list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), R"({"avatar":"","id":"1","name":"夜读"})");
  EXPECT_EQ(h.app().GetStreamers()[0].Name, "夜读");
}

}  // namespace
}  // namespace ombrix
