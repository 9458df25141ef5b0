// doRecord's failure paths, driven by a stand-in for ffmpeg, and the diagnosis itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <limits>

#include "core/utils/helper.h"
#include "platform/disk_space.h"
#include "platform/process_names.h"
#include "platform/utf8_path.h"
#include "core/detector/disk_check.h"
#include "core/media/ffmpeg_args.h"
#include "core/detector/record_diagnosis.h"
#include "detector_test_support.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::DetectorHarness;
using test::ScopedEnv;

// The exact texts the diagnosis logs. The first two belong together and exclude the third, which
// is for runs that lasted a little longer; the last three depend on ffmpeg's error output.
constexpr const char* kShort3 = "⚠️ 录制在3秒内失败，很可能是URL失效或FFmpeg配置问题";
constexpr const char* kSuggest = "💡 建议: 1) 检查直播源URL是否有效 2) 确认FFmpeg安装正确";
constexpr const char* kShort10 = "⚠️ 录制在短时间内失败，可能是网络连接或推流问题";
constexpr const char* kHttp = "⚠️ 检测到HTTP错误，直播源可能已失效";
constexpr const char* kNetwork = "⚠️ 网络连接失败，请检查网络连接";
constexpr const char* kData = "⚠️ 数据格式错误，可能直播源格式不支持";

// A harness whose ffmpeg is the stand-in, told through the environment how to behave.
class FakeFfmpegRecorder : public ::testing::Test {
 protected:
  FakeFfmpegRecorder()
      : h_({.fakeFfmpeg = true}),
        argsEnv_("OMBRIX_FAKE_FFMPEG_ARGS", h_.work().file("args.bin")),
        pidEnv_("OMBRIX_FAKE_FFMPEG_PID", h_.work().file("pid.txt")) {}

  // Blocks until doRecord returns, so a test that acts during the recording must call it from
  // another thread. The default token is never cancelled.
  void record(const std::string& anchor = "主播", const std::string& url = "https://pull.example.test/s.m3u8",
              const utils::CancelToken& cancel = {}) {
    h_.detector().doRecord(cancel, test::liveStream(anchor, url), test::streamerRecord(kId, anchor, "https://live.douyin.com/9"));
  }
  // The file with the process id stands for a started ffmpeg. Nothing in this class removes it, so
  // the answer covers the runs of the whole test, not just the latest one.
  [[nodiscard]] bool ffmpegRan() const { return std::filesystem::exists(h_.work().file("pid.txt")); }
  // Arguments are separated by NUL bytes because they may hold spaces and quotes. Each one is
  // expected to end in a NUL, the last included: "-y\0-v\0" gives "-y" and "-v".
  [[nodiscard]] std::vector<std::string> argsReceived() const {
    std::string bytes = test::readText(h_.work().file("args.bin"));
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\0', at);
      out.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

  static constexpr const char* kId = "20250101000009";
  // Must stay ahead of the two variables: members are built in this order, and their paths come
  // from h_. They are destroyed in reverse, so the harness goes last.
  DetectorHarness h_;
  ScopedEnv argsEnv_;
  ScopedEnv pidEnv_;
};

TEST_F(FakeFfmpegRecorder, FfmpegReceivesExactlyTheArgumentListInBothModes) {
  struct Case {
    std::int64_t slice;
    std::size_t count;
  };
  // No slicing gives 34 + 9 arguments and slices of 600 s give 34 + 15. The second pass expects 49
  // and not 92, so the file must hold the latest run alone.
  for (const Case& c : {Case{0, 43}, Case{600, 49}}) {
    h_.settings(c.slice, "flv");
    record("带 空格 的主播");
    auto got = argsReceived();
    ASSERT_EQ(got.size(), c.count);
    // The stamp in the file name is not known beforehand, so the path is taken from what arrived
    // and used to build the expected list. Its folder, prefix and ending are then checked
    // separately, as that comparison cannot find them wrong.
    const std::string out = got.back();
    EXPECT_EQ(got, ffmpegArguments("https://pull.example.test/s.m3u8", out, c.slice, "flv"));
    EXPECT_EQ(got[9], kRecordUserAgent);  // spaces and parentheses arrive as one argument
    const std::string folder = h_.saveRoot().file("带 空格 的主播");
    EXPECT_TRUE(out.starts_with(utils::joinPath(folder, "带 空格 的主播_"))) << out;
    EXPECT_TRUE(out.ends_with(c.slice > 0 ? "_%03d.flv" : ".flv")) << out;
    EXPECT_EQ(h_.statusOf(kId), "completed");
  }
  EXPECT_EQ(h_.detector().ffmpegPath(), h_.work().file(platform::kFfmpegProgramName));
  // Two recordings have run by now, yet the path is logged once.
  EXPECT_EQ(h_.log().count("使用 ffmpeg 路径: " + h_.work().file(platform::kFfmpegProgramName)), 1);
}

TEST_F(FakeFfmpegRecorder, FailureWithinThreeSecondsLogsTheWholeDiagnosis) {
  h_.settings(0, "ts");
  ScopedEnv exit("OMBRIX_FAKE_FFMPEG_EXIT", "1");
  // The text holds both "HTTP error" and "404", and the hint must still come a single time.
  ScopedEnv text("OMBRIX_FAKE_FFMPEG_STDERR", "[http] HTTP error 404 Not Found\n");
  record();

  EXPECT_EQ(h_.statusOf(kId), "error");
  EXPECT_EQ(h_.log().count("❌ 录制出错: exit code 1 (录制时长: "), 1);
  EXPECT_EQ(h_.log().count("📝 FFmpeg错误输出:\n[http] HTTP error 404 Not Found\n"), 1);
  EXPECT_EQ(h_.log().count(kHttp), 1);
  EXPECT_EQ(h_.log().count(kNetwork), 0);
  EXPECT_EQ(h_.log().count(kShort3), 1);
  EXPECT_EQ(h_.log().count(kSuggest), 1);
  EXPECT_EQ(h_.log().count(kShort10), 0);
  EXPECT_EQ(h_.log().count("💡 FFmpeg路径: " + h_.work().file(platform::kFfmpegProgramName)), 1);
  // The diagnosis ends with the path hint.
  auto lines = h_.log().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "💡 FFmpeg路径: " + h_.work().file(platform::kFfmpegProgramName));
}

TEST_F(FakeFfmpegRecorder, FailureBetweenThreeAndTenSecondsLogsOnlyTheShortRunLine) {
  h_.settings(0, "ts");
  ScopedEnv exit("OMBRIX_FAKE_FFMPEG_EXIT", "2");
  // 300 ms past the three-second limit, so the run cannot count as the shorter kind, and far from
  // the ten-second one.
  ScopedEnv delay("OMBRIX_FAKE_FFMPEG_DELAY_MS", "3300");
  record();

  EXPECT_EQ(h_.statusOf(kId), "error");
  EXPECT_EQ(h_.log().count(kShort10), 1);
  EXPECT_EQ(h_.log().count(kShort3), 0);
  EXPECT_EQ(h_.log().count(kSuggest), 0);
  EXPECT_EQ(h_.log().count("📝 FFmpeg错误输出"), 0);  // nothing was written to it
  // Duration counts whole seconds: a run of 3.3 s gives at least 3.
  EXPECT_GE(h_.app().GetRecordingInfo(kId)->Duration, 3);
}

TEST_F(FakeFfmpegRecorder, LongErrorOutputIsLoggedAsItsLastTwoThousandBytes) {
  h_.settings(0, "ts");
  ScopedEnv exit("OMBRIX_FAKE_FFMPEG_EXIT", "1");
  // Far more than a pipe holds, and than the recorder keeps.
  ScopedEnv fill("OMBRIX_FAKE_FFMPEG_FILL", "200000");
  ScopedEnv text("OMBRIX_FAKE_FFMPEG_STDERR", "Connection refused|END");
  // Has to begin before the run, since it catches what is written to the error stream from here
  // until it is read back.
  testing::internal::CaptureStderr();
  record();
  // Passed through whole to the program's own error stream (the log shows 2000 bytes).
  EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string(200000, 'x') + "Connection refused|END"),
            std::string::npos);

  // "Connection refused|END" is 22 bytes long, so 1978 filler bytes come before it in the 2000
  // that are kept; the three dots are added on top.
  std::string want = "📝 FFmpeg错误输出:\n..." + std::string(2000 - 22, 'x') + "Connection refused|END";
  EXPECT_EQ(h_.log().count(want), 1);
  // Comparing the first such entry as a whole shows that nothing follows the tail, which a count
  // of matching text would not.
  EXPECT_EQ(h_.log().first("📝 FFmpeg错误输出"), want);
  EXPECT_EQ(h_.log().count(kNetwork), 1);
}

TEST_F(FakeFfmpegRecorder, AnAlreadyCancelledTokenNeverStartsFfmpeg) {
  h_.settings(0, "ts");
  utils::CancelToken cancelled;
  cancelled.cancel();
  record("主播", "https://pull.example.test/s.m3u8", cancelled);

  EXPECT_FALSE(ffmpegRan());
  // The entry is in the table although no process was started.
  EXPECT_EQ(h_.statusOf(kId), "error");  // the run counts as failed at once
  EXPECT_EQ(h_.log().count("❌ 录制出错: cancelled before start"), 1);
  // Hardly any time has passed, so the short-run lines are logged for a cancelled start too.
  EXPECT_EQ(h_.log().count(kShort3), 1);
}

TEST_F(FakeFfmpegRecorder, AddressesThatAreNotNetworkStreamsNeverReachFfmpeg) {
  h_.settings(0, "ts");
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "-i", "concat:/a.ts|/b.ts", ""}) {
    record("主播", url);
    auto lines = h_.log().lines();
    // Whole lines are compared here. For the empty address the message is just the prefix, which
    // all five refusals contain, so a search for contained text would find five.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("❌ 不支持的直播流地址，已放弃录制: ") + url), 1) << url;
  }
  EXPECT_FALSE(ffmpegRan());
  EXPECT_TRUE(h_.app().GetAllRecordings().empty());
  EXPECT_TRUE(DetectorHarness::filesIn(h_.saveRoot().path()).empty());  // no folder made either
}

TEST_F(FakeFfmpegRecorder, AnchorNamesMadeOfDotsRecordIntoTheFallbackFolderInsideTheSaveRoot) {
  h_.settings(0, "ts");
  // The first three are nothing but dots and spaces, and the emoji is filtered away; all four end
  // in the same fallback folder.
  for (const char* anchor : {"..", ".", " . ", "😀"}) {
    record(anchor);
    const std::string out = argsReceived().back();
    EXPECT_TRUE(out.starts_with(utils::joinPath(h_.saveRoot().file("直播录制"), "直播录制_"))) << anchor << " -> " << out;
  }
  EXPECT_EQ(DetectorHarness::filesIn(h_.saveRoot().path()), std::vector<std::string>{"直播录制"});
  // Used as it stands, ".." would have led to the parent of the save root, so the place beside it
  // is looked at as well.
  EXPECT_TRUE(DetectorHarness::filesIn(h_.saveRoot().path().parent_path() / "直播录制").empty());
}

TEST_F(FakeFfmpegRecorder, SupervisorRebuildsADeletedRecordFolderAndStopsWithTheRun) {
  h_.settings(0, "ts");
  DetectorTimings t;
  // Ticks of 100 ms let several checks happen within the test. The timings are set before the run
  // starts.
  t.supervision = 100ms;
  h_.detector().setTimings(t);
  ScopedEnv delay("OMBRIX_FAKE_FFMPEG_DELAY_MS", "60000");
  utils::CancelToken worker;
  // doRecord blocks, so it runs on its own thread while this one deletes the folder. A future from
  // std::async waits in its destructor, so the run cannot outlive the harness even if an assertion
  // ends the test early.
  auto run = std::async(std::launch::async, [&] { record("监控", "https://pull.example.test/s.m3u8", worker); });

  // Once ffmpeg has started the record folder has been made, so the deletion below hits a real
  // folder and not one still to come.
  ASSERT_TRUE(test::eventually([&] { return ffmpegRan(); }));
  const std::string folder = h_.saveRoot().file("监控");
  std::filesystem::remove_all(platform::utf8Path(folder));
  ASSERT_TRUE(test::eventually([&] { return h_.log().count("✅ 录制目录重建成功: " + folder) >= 1; }));
  EXPECT_TRUE(std::filesystem::is_directory(platform::utf8Path(folder)));
  // Logged a single time: after the rebuild the later ticks find the folder in place.
  EXPECT_EQ(h_.log().count("⚠️ 检测到录制目录被删除，正在尝试重建: " + folder), 1);
  const std::string measured = platform::queryDiskSpace(h_.saveRoot().str()).measuredAt;
  // Three entries show that the check repeats and is not a single one at the start.
  ASSERT_TRUE(test::eventually([&] { return h_.log().count("✅ 磁盘空间充足: " + measured) >= 3; }));
  EXPECT_EQ(h_.log().count("⚠️ 录制过程中磁盘空间不足"), 0);

  worker.cancel();
  run.get();
  // Joined before doRecord returned: no tick after the end.
  int ticks = h_.log().count("✅ 磁盘空间充足");
  // Three supervision periods, long enough for a supervisor still running to add to the count.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h_.log().count("✅ 磁盘空间充足"), ticks);
  EXPECT_EQ(h_.statusOf(kId), "error");
}

// The diagnosis on its own: the run-length thresholds and the keyword hints.
TEST(RecordDiagnosis, RunLengthDecidesTheShortRunLines) {
  struct Case {
    double seconds;
    int short3;
    int short10;
  };
  // The values lie on both sides of each limit. The limits belong to the longer kind: 2.99 gives
  // the three-second lines, 3.0 the ten-second line, and from 10.0 on there is neither.
  for (const Case& c : {Case{0, 1, 0}, Case{2.99, 1, 0}, Case{3.0, 0, 1}, Case{9.99, 0, 1},
                        Case{10.0, 0, 0}, Case{3600, 0, 0}}) {
    // A new capture for each case, so counts start from zero.
    test::LogCapture log;
    diagnoseFailedRun(FailedRun{.error = "exit code 1", .elapsedSeconds = c.seconds, .saveRoot = "/",
                                .recordFolder = "/", .ffmpegPath = "ffmpeg"});
    EXPECT_EQ(log.count(kShort3), c.short3) << c.seconds;
    EXPECT_EQ(log.count(kSuggest), c.short3) << c.seconds;
    EXPECT_EQ(log.count(kShort10), c.short10) << c.seconds;
  }
}

TEST(RecordDiagnosis, KeywordsOfTheErrorOutputGiveIndependentCaseSensitiveHints) {
  struct Case {
    std::string output;
    int http, network, data;
  };
  // Either keyword is enough: the first row matches through "HTTP error", the second through "404"
  // alone. The row in the wrong case gives no hint, and the one with three lines gives all three.
  for (const Case& c : std::vector<Case>{
           {"Server returned HTTP error 403 Forbidden", 1, 0, 0},
           {"Server returned 404 Not Found", 1, 0, 0},
           {"Connection refused", 0, 1, 0},
           {"Connection timed out", 0, 1, 0},
           {"Invalid data found when processing input", 0, 0, 1},
           {"http error, connection Refused, invalid data found", 0, 0, 0},
           {"HTTP error\nConnection refused\nInvalid data found", 1, 1, 1},
           {"", 0, 0, 0},
       }) {
    test::LogCapture log;
    // Twenty seconds is past both run-length limits, so no short-run line mixes with the hints.
    diagnoseFailedRun(FailedRun{.error = "exit code 1", .elapsedSeconds = 20, .errorOutput = c.output,
                                .errorBytes = c.output.size(), .saveRoot = "/", .recordFolder = "/",
                                .ffmpegPath = "ffmpeg"});
    EXPECT_EQ(log.count(kHttp), c.http) << c.output;
    EXPECT_EQ(log.count(kNetwork), c.network) << c.output;
    EXPECT_EQ(log.count(kData), c.data) << c.output;
    EXPECT_EQ(log.count("📝 FFmpeg错误输出"), c.output.empty() ? 0 : 1) << c.output;
  }
}

TEST(RecordDiagnosis, TailKeepsTwoThousandBytesAfterAnEllipsis) {
  std::string exact(2000, 'a');
  EXPECT_EQ(errorOutputTail(exact, exact.size()), exact);
  // 2001 bytes, one too many: the leading "b" is dropped and the dots take its place.
  std::string longer = "b" + exact;
  EXPECT_EQ(errorOutputTail(longer, longer.size()), "..." + exact);
  // The cut counts bytes and may split a character: here it keeps the last byte of "中".
  std::string cjk = "中" + std::string(1999, 'c');
  // "中" is E4 B8 AD in UTF-8, which makes 3 + 1999 = 2002 bytes. Cutting the first two leaves AD,
  // a byte that is not valid text by itself.
  EXPECT_EQ(errorOutputTail(cjk, cjk.size()), "...\xAD" + std::string(1999, 'c'));
  EXPECT_EQ(errorOutputTail("", 0), "");
}

TEST(RecordDiagnosis, AVanishedRecordFolderIsNamed) {
  test::LogCapture log;
  test::TempDir root;
  // The save root exists and the folder inside it was never made, which is how a folder deleted
  // during the recording looks afterwards.
  diagnoseFailedRun(FailedRun{.error = "exit code 1", .elapsedSeconds = 20, .saveRoot = root.str(),
                              .recordFolder = root.file("gone"), .ffmpegPath = "ffmpeg"});
  EXPECT_EQ(log.count("⚠️ 录制目录不存在，可能已被删除: " + root.file("gone")), 1);
}

TEST(DiskSpace, EnoughAtExactlyTheFreeBytesAndMeasuredAtTheNearestExistingFolder) {
  test::TempDir root;
  // None of the three levels exists, so the search has to climb up to the root of the temporary
  // folder.
  const std::string missing = root.file("not/yet/made");
  // The nearest existing folder here; Windows measures at the drive's root ("C:\\").
  const std::string measured = platform::queryDiskSpace(missing).measuredAt;
  EXPECT_TRUE(measured == root.str() || measured == root.str().substr(0, 3)) << measured;
  {
    test::LogCapture log;
    EXPECT_TRUE(checkDiskSpace(missing, 0));
    EXPECT_EQ(log.count("✅ 磁盘空间充足: " + measured + " (可用: "), 1);
    EXPECT_TRUE(log.first("✅ 磁盘空间充足").ends_with("GB)"));
  }
  {
    test::LogCapture log;
    EXPECT_FALSE(checkDiskSpace(root.str(), std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(log.count("⚠️ 磁盘空间不足: " + measured + " (可用: "), 1);
    // The largest value is 2^63 - 1 bytes; divided by 2^30 it is a hair below 2^33 and is printed
    // as 8589934592.00.
    EXPECT_EQ(log.count(", 需要: 8589934592.00GB)"), 1);
  }
}

}  // namespace
}  // namespace ombrix
