/*
 * Checks the log from a single line up to the folder it lives in: how lines and logged values are
 * formatted, how threads share one file, which files count as logs, and when old ones are deleted.
 * The log's destination is one setting for the whole process, so tests that redirect it to a file
 * in a temporary folder put it back to standard error before they read the result. Pruning and day
 * changes take the current time as an argument, which lets the tests age files and jump to another
 * day without waiting. The daily log and the keeper are then tested on top of these parts, through
 * the messages they write and the files they leave.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log/daily_log.h"
#include "core/log/log_pruning.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/log/trace.h"
#include "support/temp_dir.h"

namespace ombrix::log {
namespace {

using std::chrono::system_clock;

TEST(LogLineForm, EachFormHasItsPrefix) {
  auto when = system_clock::now();
  struct Case {
    LineForm form;
    const char* pattern;
  } cases[] = {
      {LineForm::kConsole, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} hello\n)"},
      {LineForm::kMicroseconds, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} app\.cpp:42: hello\n)"},
      {LineForm::kSeconds, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} app\.cpp:42: hello\n)"},
  };
  for (const auto& c : cases) {
    // A full source path goes in, yet the patterns accept only its last part, "app.cpp:42". The
    // console form leaves the position out altogether.
    std::string line = formatLine(c.form, when, "/src/core/app/app.cpp", 42, "hello");
    EXPECT_TRUE(RE2::FullMatch(line, c.pattern)) << line;
  }
}

// The limit is 1024 bytes of the value itself, counted before escaping, and the note after a cut
// gives the value's full length in bytes. The value with a NUL is built with an explicit length of
// 9, since a plain C string would end at "nul". Besides ASCII controls, the Unicode line breaks
// U+0085, U+2028 and U+2029 are escaped, while other multi-byte characters pass through. In the
// "汉字" case 1023 + 6 = 1029 bytes come in, and the first character would end at byte 1026, so both
// are dropped.
TEST(LoggedValue, ControlCharactersBecomeEscapesAndLongValuesAreCut) {
  const std::string kilo(1024, 'k');
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"主播 小明", "主播 小明"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0bell\a", 9) + "\x1b[2J\x7f", "nul\\x00bell\\x07\\x1b[2J\\x7f"},
      {"next\xC2\x85line\xE2\x80\xA8para\xE2\x80\xA9", "next\\u0085line\\u2028para\\u2029"},
      {"kept\xC2\xA0\xE2\x80\xA6", "kept\xC2\xA0\xE2\x80\xA6"},  // no-break space, ellipsis
      {kilo, kilo},
      {kilo + "x", kilo + "…(共1025字节)"},
      // Never cut inside a character: 1023 bytes, then a three-byte one across the limit.
      {std::string(1023, 'k') + "汉字", std::string(1023, 'k') + "…(共1029字节)"},
      {std::string(2000, '\n'), [] {
         std::string out;
         // 1024 line feeds fit the limit although their escapes take 2048 characters.
         for (int i = 0; i < 1024; ++i) out += "\\n";
         return out + "…(共2000字节)";
       }()},
  };
  for (const auto& c : cases) {
    // Only the start of the value goes into the failure message, as some values are 2000 bytes
    // long.
    EXPECT_EQ(shown(c.value), c.shown) << c.value.substr(0, 40);
  }
}

TEST(LogLineForm, ExactlyOneLineFeedEndsAMessage) {
  auto when = system_clock::now();
  EXPECT_TRUE(formatLine(LineForm::kSeconds, when, "a.cpp", 1, "x\n").ends_with(": x\n"));
  EXPECT_TRUE(formatLine(LineForm::kSeconds, when, "a.cpp", 1, "x").ends_with(": x\n"));
}

TEST(Logger, LinesReachTheFileWithTheCallersPositionAndNeverInterleave) {
  test::TempDir dir;
  auto file = platform::WritableFile::openAppend(dir.file("t.log"), 0666);
  ASSERT_TRUE(file.ok());
  setEchoToStdout(false);
  // From here on OLOG in any thread goes through this one shared writer, which has to keep whole
  // lines together.
  toFile(std::make_shared<SyncWriter>(std::move(file.value())), LineForm::kMicroseconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The long run of x makes each line big enough for a torn write to show up as a line that
      // fails the pattern below.
      for (int i = 0; i < 200; ++i) OLOG("thread {} line {} {}", t, i, std::string(100, 'x'));
    });
  }
  // Joining first makes "last" the final line and ensures no thread still logs when the
  // destination changes.
  for (auto& th : threads) th.join();
  OLOG("last");
  toStandardError();

  std::string text = test::readText(dir.file("t.log"));
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(RE2::FullMatch(
        line, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} logger_test\.cpp:\d+: (thread \d line \d+ x{100}|last))"))
        << line;
  }
  // 4 threads × 200 lines, plus "last". The pattern catches mixed lines, and the count catches
  // lost ones.
  EXPECT_EQ(count, 801);
}

TEST(Trace, AppendsTimestampedLines) {
  test::TempDir dir;
  debugWrite(dir.file("trace.txt"), "one");
  debugWrite(dir.file("trace.txt"), "two");
  std::string text = test::readText(dir.file("trace.txt"));
  EXPECT_TRUE(RE2::FullMatch(text, R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] one\n)"
                                   R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] two\n)"))
      << text;
}


// A file of `bytes` bytes in `dir`, last written at `written`.
void writeLogFile(const test::TempDir& dir, const std::string& name, std::size_t bytes,
                  system_clock::time_point written) {
  // The order matters: writing the text sets the time to the present, so the wanted time has to be
  // set afterwards.
  test::writeText(dir.path() / name, std::string(bytes, 'x'));
  std::filesystem::last_write_time(dir.path() / name, std::chrono::file_clock::from_sys(written));
}

// A sorted set makes comparisons independent of the order in which the directory is listed.
// Subdirectories are included too.
std::set<std::string> namesIn(const test::TempDir& dir) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    out.insert(entry.path().filename().string());
  }
  return out;
}

constexpr auto kDay = std::chrono::hours(24);

TEST(LogFileName, OnlyTheDatedLogsOfTheProgramAreLogFiles) {
  for (const char* name : {"app_20250307.log", "ombrix-recorder-2025-03-07.log"}) {
    EXPECT_TRUE(isLogFileName(name)) << name;
  }
  // The near misses have seven or nine digits, a letter among the digits, a missing dash, an extra
  // word, or a different ending. The whole name has to match, because whatever passes here may be
  // deleted by pruning.
  for (const char* name : {"debug-trace.txt", "app_2025030.log", "app_202503071.log", "app_2025030x.log",
                           "app_20250307.log.1", "ombrix-recorder-2025-0307.log",
                           "ombrix-recorder-error-2025-03-07.log", "notes.log", "app_20250307.txt"}) {
    EXPECT_FALSE(isLogFileName(name)) << name;
  }
}

TEST(LogRetention, FromSettingsInDaysAndMebibytes) {
  auto r = LogRetention::of(14, 500);
  EXPECT_EQ(r.maxAge, std::chrono::hours(14 * 24));
  EXPECT_EQ(r.maxTotalBytes, 500u * 1024 * 1024);
  // Zero stands for no limit, not for keeping nothing; the pruning tests below rely on this for
  // the total size.
  auto none = LogRetention::of(0, 0);
  EXPECT_EQ(none.maxAge.count(), 0);
  EXPECT_EQ(none.maxTotalBytes, 0u);
  // Values no one means literally must not overflow into a small or negative limit.
  auto huge = LogRetention::of(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
  EXPECT_GT(huge.maxAge, std::chrono::hours(24 * 365 * 1000));
  EXPECT_GT(huge.maxTotalBytes, std::uintmax_t{1} << 50);
}

// Two files sit one second either side of the age limit, and the same fixed now is used for ageing
// and pruning, so the time the test takes can't move them across it. The size limit is 0, which
// leaves age as the only reason to delete.
TEST(LogPruning, FilesPastTheAgeLimitGoButNeverTheOneInUseNorOtherFiles) {
  test::TempDir dir;
  const auto now = system_clock::now();
  const auto limit = 14 * kDay;
  writeLogFile(dir, "app_20250101.log", 10, now - 30 * kDay);
  writeLogFile(dir, "ombrix-recorder-2025-01-01.log", 20, now - limit - std::chrono::seconds(1));
  writeLogFile(dir, "app_20250102.log", 30, now - limit + std::chrono::seconds(1));
  writeLogFile(dir, "app_20250103.log", 40, now - 30 * kDay);  // in use, though old
  writeLogFile(dir, "debug-trace.txt", 50, now - 30 * kDay);
  writeLogFile(dir, "notes.log", 60, now - 30 * kDay);
  writeLogFile(dir, "ombrix-recorder-error-2025-01-01.log", 70, now - 30 * kDay);
  // A directory whose name fits a log must survive as well, and it adds nothing to the kept bytes.
  std::filesystem::create_directory(dir.path() / "app_20250104.log");

  LogRetention retention{limit, 0};
  PruneOutcome outcome = pruneLogFolder(dir.str(), "app_20250103.log", retention, now);

  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"app_20250102.log", "app_20250103.log", "debug-trace.txt",
                                                  "notes.log", "ombrix-recorder-error-2025-01-01.log",
                                                  "app_20250104.log"}));
  ASSERT_EQ(outcome.removed.size(), 2u);
  EXPECT_EQ(outcome.removed[0].path, dir.file("app_20250101.log"));  // the older first
  EXPECT_EQ(outcome.removed[0].bytes, 10u);
  EXPECT_EQ(outcome.removed[1].path, dir.file("ombrix-recorder-2025-01-01.log"));
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.keptBytes, 30u + 40u);  // log files only, the one in use included
}

// The four files add up to 400 + 3 × 300 = 1300 bytes, and a total equal to the limit still fits.
// With 1000, dropping b is enough; with 999, c has to go too, leaving 700. The file in use counts
// towards the total although it is passed over for deletion.
TEST(LogPruning, TheLeastRecentlyWrittenGoUntilTheRestFit) {
  struct Case {
    std::uintmax_t maxTotal;
    std::set<std::string> left;
  };
  // a (in use) is the oldest; b, c, d follow; all young.
  const Case cases[] = {
      {1300, {"app_20250101.log", "app_20250102.log", "app_20250103.log", "app_20250104.log"}},
      {1000, {"app_20250101.log", "app_20250103.log", "app_20250104.log"}},
      {999, {"app_20250101.log", "app_20250104.log"}},
      // The file in use alone is over the limit: everything else goes, never it.
      {100, {"app_20250101.log"}},
      {0, {"app_20250101.log", "app_20250102.log", "app_20250103.log", "app_20250104.log"}},
  };
  for (const Case& c : cases) {
    // Pruning deletes files, so every case starts from a fresh folder.
    test::TempDir dir;
    const auto now = system_clock::now();
    writeLogFile(dir, "app_20250101.log", 400, now - 4 * kDay);
    writeLogFile(dir, "app_20250102.log", 300, now - 3 * kDay);
    writeLogFile(dir, "app_20250103.log", 300, now - 2 * kDay);
    writeLogFile(dir, "app_20250104.log", 300, now - 1 * kDay);
    PruneOutcome outcome = pruneLogFolder(dir.str(), "app_20250101.log", LogRetention{14 * kDay, c.maxTotal}, now);
    EXPECT_EQ(namesIn(dir), c.left) << c.maxTotal;
    std::uintmax_t left = 0;
    for (const auto& name : c.left) left += std::filesystem::file_size(dir.path() / name);
    EXPECT_EQ(outcome.keptBytes, left) << c.maxTotal;
  }
}

// Puts the process log into `path` for the test; back to standard error at the end.
class LogIntoFile {
 public:
  explicit LogIntoFile(const std::string& path) {
    auto file = platform::WritableFile::openAppend(path, 0666);
    EXPECT_TRUE(file.ok());
    setEchoToStdout(false);
    toFile(std::make_shared<SyncWriter>(std::move(file.value())), LineForm::kSeconds);
  }
  // Runs at the end of the enclosing block, so the tests below read the file only after the log
  // has left it.
  ~LogIntoFile() { toStandardError(); }
};

TEST(DailyLog, ANewDayMovesTheLogToItsOwnFileAndPrunes) {
  test::TempDir dir;
  const auto now = system_clock::now();
  const auto later = now + std::chrono::hours(36);  // another local day, whatever the zone does
  const std::string first = dir.file(applicationLogName(now));
  const std::string second = dir.file(applicationLogName(later));
  ASSERT_NE(first, second);
  // 40 days before the later time is well past the 14 days kept, so the turn has something to
  // prune.
  writeLogFile(dir, "app_20000101.log", 10, later - 40 * kDay);
  {
    LogIntoFile into(first);
    DailyLog daily(first, LogRetention::of(14, 500));
    EXPECT_FALSE(daily.dayChanged(now));
    // Asking doesn't switch anything: the next line is still logged to the first file, and only
    // turnDay moves the log.
    EXPECT_TRUE(daily.dayChanged(later));
    OLOG("before the turn");
    daily.turnDay(later);
    OLOG("after the turn");
    EXPECT_EQ(daily.path(), second);
    EXPECT_FALSE(daily.dayChanged(later));
  }
  const std::string before = test::readText(first);
  const std::string after = test::readText(second);
  EXPECT_NE(before.find("before the turn"), std::string::npos) << before;
  // The two files point at each other: the old one ends by naming its successor, and the new one
  // names its predecessor.
  EXPECT_NE(before.find("日志接着写入: " + second), std::string::npos) << before;
  EXPECT_EQ(before.find("after the turn"), std::string::npos) << before;
  EXPECT_NE(after.find("after the turn"), std::string::npos) << after;
  EXPECT_NE(after.find("上一个日志文件: " + first), std::string::npos) << after;
  // The deletion is reported in the new file, so the switch has to come before the pruning.
  EXPECT_NE(after.find("已删除旧日志文件: " + dir.file("app_20000101.log")), std::string::npos) << after;
  // Yesterday's file is young: it stays.
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{applicationLogName(now), applicationLogName(later)}));
}

TEST(DailyLog, WhenTheNewDaysFileCannotBeOpenedTheLogStaysWhereItIs) {
  test::TempDir dir;
  const auto now = system_clock::now();
  const auto later = now + std::chrono::hours(36);
  const std::string first = dir.file(applicationLogName(now));
  // A directory of that name makes opening the file for appending fail.
  std::filesystem::create_directory(dir.path() / applicationLogName(later));  // in the way
  {
    LogIntoFile into(first);
    DailyLog daily(first, LogRetention::of(14, 500));
    daily.turnDay(later);
    OLOG("after the turn");
    EXPECT_EQ(daily.path(), first);
    // The path is still the first day's, yet the later day counts as dealt with. Otherwise each
    // check during that day would try again and repeat the warning.
    EXPECT_FALSE(daily.dayChanged(later)) << "tried again before the next day";
  }
  const std::string text = test::readText(first);
  EXPECT_NE(text.find("⚠️ 无法打开新一天的日志文件，继续写入 " + first), std::string::npos) << text;
  EXPECT_NE(text.find("after the turn"), std::string::npos) << text;
}

TEST(LogKeeper, PrunesWhenStartedAndStopsAtOnce) {
  test::TempDir dir;
  const auto now = system_clock::now();
  const std::string current = dir.file(applicationLogName(now));
  writeLogFile(dir, "app_20000101.log", 10, now - 40 * kDay);
  writeLogFile(dir, "ombrix-recorder-2000-01-01.log", 10, now - 40 * kDay);
  {
    LogIntoFile into(current);
    // Declared after the redirection, so the keeper is destroyed first and its thread is gone
    // before the log returns to standard error.
    LogKeeper keeper;
    keeper.start(current, LogRetention::of(14, 500));
    // Pruned before start returns; the keeper's thread then waits for midnight, and
    // its destructor must not wait with it.
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{applicationLogName(now)}));
  }
  EXPECT_NE(test::readText(current).find("已删除旧日志文件: " + dir.file("app_20000101.log")), std::string::npos);
}

}  // namespace
}  // namespace ombrix::log
