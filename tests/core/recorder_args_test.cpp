// The recorder's pure parts: ffmpeg's argument lists, record names, file names, stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/helper.h"
#include "platform/utf8_path.h"
#include "core/media/ffmpeg_args.h"
#include "core/naming/record_naming.h"
#include "core/detector/record_output.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// Spelled out here instead of being taken from the recorder's own constant, so a change to that
// constant shows up as a mismatch. The two pieces join into one string of 150 bytes, a length the
// first test checks as well.
const std::string kUa =
    "Mozilla/5.0 (Linux; Android 11; SAMSUNG SM-G973U) AppleWebKit/537.36 (KHTML, like Gecko) "
    "SamsungBrowser/14.2 Chrome/87.0.4280.141 Mobile Safari/537.36";

// The 34 arguments both modes share, written out one by one.
std::vector<std::string> common(const std::string& url) {
  // The position matters: ffmpeg applies options before -i to the input and later ones to the
  // output. The user agent is the tenth entry (index 9) and the address the 22nd; each mode
  // appends its own tail after these 34.
  return {"-y", "-v", "warning", "-rw_timeout", "15000000", "-loglevel", "warning",
          "-hide_banner", "-user_agent", kUa, "-protocol_whitelist",
          "rtmp,crypto,file,http,https,tcp,tls,udp,rtp", "-thread_queue_size", "1024",
          "-analyzeduration", "2147483647", "-probesize", "2147483647", "-fflags",
          "+discardcorrupt", "-i", url, "-bufsize", "10000k", "-sn", "-dn",
          "-reconnect_delay_max", "30", "-reconnect_streamed", "-reconnect_at_eof",
          "-max_muxing_queue_size", "64", "-correct_ts_overflow", "1"};
}

// The size check comes first because ASSERT_EQ leaves this helper on a mismatch, so the loop
// cannot index past the shorter list. Failures are numbered from 1, not from the vector's 0.
void expectSameElements(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "argument " << i + 1;
}

TEST(FfmpegArguments, SingleFileIsFortyThreeArgumentsWritingMpegTsWhateverTheFormat) {
  const std::string url = "https://pull.example.test/stage/stream_or4.m3u8?a=1&b=2";
  const std::string out = "/videos/主播 A/主播 A_2025-03-07_21-05-09.mp4";
  std::vector<std::string> want = common(url);
  // Nine arguments follow the shared ones: 34 + 9 = 43. The container is mpegts although the
  // output's extension, and the format passed in, say mp4.
  want.insert(want.end(), {"-map", "0", "-c:v", "copy", "-c:a", "copy", "-f", "mpegts", out});
  EXPECT_EQ(kUa.size(), 150u);
  // Zero and a negative slice length both select the single-file form, so a segment time of 0 or
  // -5 never gets into the list.
  for (std::int64_t slice : {0, -5}) expectSameElements(ffmpegArguments(url, out, slice, "mp4"), want);
}

TEST(FfmpegArguments, SegmentModeIsFortyNineArgumentsWithTheFormatVerbatim) {
  const std::string url = "http://127.0.0.1:8080/live.m3u8";
  const std::string out = "/videos/x/x_2025-03-07_21-05-09_%03d.ts";
  std::vector<std::string> want = common(url);
  // Fifteen arguments follow the shared ones: 34 + 15 = 49. The format "TS " keeps its capitals
  // and trailing space, so nothing is trimmed or lowered on the way to ffmpeg. The audio is
  // encoded to aac here, while single-file mode copies it.
  want.insert(want.end(), {"-c:v", "copy", "-c:a", "aac", "-map", "0", "-f", "segment",
                           "-segment_time", "3600", "-segment_format", "TS ", "-reset_timestamps",
                           "1", out});
  expectSameElements(ffmpegArguments(url, out, 3600, "TS "), want);
  // Index 43 is the value after -segment_time: 34 shared arguments, then eight for codecs, map and
  // muxer, then the option itself at 42.
  EXPECT_EQ(ffmpegArguments(url, out, 1, "flv")[43], "1");
}

// Nothing is quoted, so "a b" looks the same as two arguments. The text is for reading in the log
// and cannot be split back into the list.
TEST(FfmpegArguments, LoggedListIsBracketedAndSpaceSeparated) {
  EXPECT_EQ(formatArgumentList({"-y", "a b", "c"}), "[-y a b c]");
  EXPECT_EQ(formatArgumentList({}), "[]");
}

TEST(FfmpegArguments, OnlyNetworkStreamAddressesAreRecordable) {
  struct Case {
    const char* url;
    bool recordable;
  };
  // The scheme decides, compared without regard to case. A plain path, an option such as "-i" and
  // an empty string have no scheme and are refused; file, concat, ftp and data are refused
  // although ffmpeg has protocols of those names.
  for (const Case& c : std::vector<Case>{{"http://h/x.m3u8", true},
                                         {"https://h/x.m3u8", true},
                                         {"HTTPS://h/x.m3u8", true},
                                         {"rtmp://h/app/key", true},
                                         {"rtmps://h/app/key", true},
                                         {"file:///etc/passwd", false},
                                         {"/etc/passwd", false},
                                         {"-i", false},
                                         {"concat:a.ts|b.ts", false},
                                         {"ftp://h/x", false},
                                         {"data://text/plain;base64,AA", false},
                                         {"", false}}) {
    EXPECT_EQ(isRecordableUrl(c.url), c.recordable) << c.url;
  }
}

TEST(RecordName, FiltersReplaceForbiddenCharactersAndKeepOnlyTheAllowedRanges) {
  struct Case {
    std::string anchor;
    std::string name;
  };
  // Two different treatments show here: a character forbidden in file names becomes one
  // underscore, while one outside the kept ranges vanishes without a substitute. In the first row
  // the space stays, the emoji goes and "|" turns into "_". A name with nothing left becomes the
  // fallback.
  for (const Case& c : std::vector<Case>{
           {"小明 😀|live", "小明 _live"},                       // the example of the filters
           {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
           {"（官方）直播间", "（官方）直播间"},                  // full-width parentheses stay
           {"【官方】直播", "官方直播"},                          // other full-width punctuation goes
           {"Ünïcødé", "ncd"},                                   // other scripts go
           {"tab\there\nline", "tabhereline"},                   // control characters go
           {std::string("ok\xff\xfe" "x\xe4\xb8" "y"), "okxy"},   // invalid UTF-8 goes
           {std::string("\xc0\xaf" "z"), "z"},                    // an overlong "/" is not a "/"
           {"\xe9\xbe\xa5", "\xe9\xbe\xa5"},                      // U+9FA5, the last kept ideograph
           {"\xe9\xbe\xa6", "直播录制"},                          // U+9FA6, just past it
           {"😀🎉", "直播录制"},                                  // nothing left
           {"", "直播录制"},
       }) {
    EXPECT_EQ(recordName(c.anchor), c.name) << c.anchor;
  }
}

TEST(RecordName, DotNamesThatWouldLeaveTheSaveRootTakeTheFallbackFolder) {
  // The dot check has to look at the filtered name: ".😀." turns into ".." only once the emoji is
  // gone, and "..\t" once the tab is. Names made up of nothing but dots and spaces take the
  // fallback.
  for (const char* anchor : {".", "..", "...", " .. ", "  ", ".😀.", "..\t"}) {
    EXPECT_EQ(recordName(anchor), "直播录制") << anchor;
  }
  // Separators are already gone, so these stay inside the save root as they are.
  EXPECT_EQ(recordName("../.."), ".._..");
  // The backslash has become an underscore, so this is one folder name and no longer a step to the
  // parent.
  EXPECT_EQ(recordName("..\\x"), ".._x");
  EXPECT_EQ(recordName(".a"), ".a");
}

TEST(RecordFileName, SingleFileAndSegmentPatterns) {
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "mp4", false), "主播_2025-03-07_21-05-09.mp4");
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "ts", true), "主播_2025-03-07_21-05-09_%03d.ts");
  // The copy number goes between the stamp and the slice pattern. Copy 1 adds nothing, as the
  // calls that leave it out show.
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "ts", true, 3), "主播_2025-03-07_21-05-09_3_%03d.ts");
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "flv", false, 2), "主播_2025-03-07_21-05-09_2.flv");
  // Settings saved without a format still give files an extension.
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "", false, 1), "主播_2025-03-07_21-05-09.ts");
  EXPECT_EQ(recordFileName("主播", "2025-03-07_21-05-09", "", true, 1), "主播_2025-03-07_21-05-09_%03d.ts");
}

TEST(RecordOutput, APathHeldByARecordingOrOnDiskTakesTheNextCopyNumber) {
  test::TempDir dir;
  // The "%d" in the folder name lets the segment checks below tell a literal percent sign in the
  // path from ffmpeg's own pattern.
  const std::string folder = dir.file("存%d储");
  const std::string stamp = "2025-03-07_21-05-09";
  std::filesystem::create_directories(platform::utf8Path(folder));

  // A claim holds its name for as long as the object lives, with no file on disk yet. That is why
  // the next claim for the same second gets "_2", and why these two sit in optionals that can be
  // reset.
  std::optional<RecordOutput> first = claimRecordOutput(folder, "小明", stamp, "ts", false);
  EXPECT_EQ(first->fileName(), "小明_2025-03-07_21-05-09.ts");
  EXPECT_EQ(first->path(), utils::joinPath(folder, "小明_2025-03-07_21-05-09.ts"));
  EXPECT_EQ(first->ffmpegTarget(), first->path());  // a plain file: no template
  std::optional<RecordOutput> second = claimRecordOutput(folder, "小明", stamp, "ts", false);
  EXPECT_EQ(second->fileName(), "小明_2025-03-07_21-05-09_2.ts");
  // This claim is a temporary, gone at the end of the statement, so "_3" is held just for the
  // comparison.
  EXPECT_EQ(claimRecordOutput(folder, "小明", stamp, "ts", false).fileName(), "小明_2025-03-07_21-05-09_3.ts");
  // The third was released at once, the second now: both names are free again.
  second.reset();
  EXPECT_EQ(claimRecordOutput(folder, "小明", stamp, "ts", false).fileName(), "小明_2025-03-07_21-05-09_2.ts");
  // The first recording ended, and its file stays.
  test::writeText(first->path(), "x");
  // With the claim gone, the file on disk alone keeps the plain name taken, so the next claim
  // still gets "_2".
  first.reset();
  EXPECT_EQ(claimRecordOutput(folder, "小明", stamp, "ts", false).fileName(), "小明_2025-03-07_21-05-09_2.ts");

  // Segments: ffmpeg reads a template, where only the number is a pattern.
  RecordOutput segments = claimRecordOutput(folder, "满100%", stamp, "ts", true);
  EXPECT_EQ(segments.fileName(), "满100%_2025-03-07_21-05-09_%03d.ts");
  // The percent signs of folder and name are doubled, so ffmpeg writes them as single ones, while
  // "%03d" stays as it is for the slice number.
  EXPECT_EQ(segments.ffmpegTarget(),
            utils::joinPath(dir.file("存%%d储"), "满100%%_2025-03-07_21-05-09_%03d.ts"));
  // A single existing slice is enough to block the whole pattern; otherwise ffmpeg, run with -y,
  // would write over it.
  test::writeText(utils::joinPath(folder, "满100%_2025-03-07_21-05-10_000.ts"), "x");
  EXPECT_EQ(claimRecordOutput(folder, "满100%", "2025-03-07_21-05-10", "ts", true).fileName(),
            "满100%_2025-03-07_21-05-10_2_%03d.ts");
  // Another name, stamp or mode is another path.
  EXPECT_EQ(claimRecordOutput(folder, "小明", stamp, "ts", true).fileName(), "小明_2025-03-07_21-05-09_%03d.ts");
  EXPECT_EQ(claimRecordOutput(folder, "小明", "2025-03-07_21-05-11", "ts", false).fileName(),
            "小明_2025-03-07_21-05-11.ts");
}

TEST(RecordFileName, PercentSignsAreDoubledForTheSegmentTemplate) {
  // Each sign is doubled, even one that is already part of a pair: "%%" becomes "%%%%". So the
  // function must run once, on the literal parts, before the slice pattern is appended; "%d" turns
  // into "%%d" and is a pattern no more.
  EXPECT_EQ(escapeSegmentTemplate("/a%b/100%_%d%%"), "/a%%b/100%%_%%d%%%%");
  EXPECT_EQ(escapeSegmentTemplate("plain"), "plain");
}

TEST(RecordFileName, StartStampIsLocalTimeWithDashesAndAnUnderscore) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  // Months count from 0 in std::tm, so 2 is March.
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 21;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // A negative value has mktime work out whether daylight saving time applies, so the test holds
  // in any time zone.
  tm.tm_isdst = -1;
  // The 999 ms must be cut off, not rounded: the stamp stays at second 09 and does not become 10.
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(999);
  EXPECT_EQ(recordStartStamp(when), "2025-03-07_21-05-09");
  tm.tm_hour = 0;
  EXPECT_EQ(recordStartStamp(std::chrono::system_clock::from_time_t(std::mktime(&tm))), "2025-03-07_00-05-09");
}

TEST(RecordSaveRoot, EmptySavePathMeansTheDefaultOfAMissingDataFile) {
  // The save path is cleared on the same object, so the second check isolates the fallback for an
  // empty string.
  AppSettings s;
  s.SavePath = "/data/rec";
  EXPECT_EQ(recordSaveRoot(s), "/data/rec");
  s.SavePath.clear();
  EXPECT_EQ(recordSaveRoot(s), defaultSettings().SavePath);
}

}  // namespace
}  // namespace ombrix
