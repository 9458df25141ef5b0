/*
 * Checks the text the logger produces, first as pure formatting and escaping, then through a real
 * file written by several threads, and last for the separate trace file. The destination of OLOG
 * is shared by the whole process, so the file test points it at a temporary file and moves it back
 * to standard error before reading the result.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <thread>
#include <vector>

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
    // The full source path goes in and only its last part, app.cpp, may come out; the console form
    // shows no position at all.
    std::string line = formatLine(c.form, when, "/src/core/app/app.cpp", 42, "hello");
    EXPECT_TRUE(RE2::FullMatch(line, c.pattern)) << line;
  }
}

TEST(LoggedValue, ControlCharactersBecomeEscapesAndLongValuesAreCut) {
  // Exactly at the limit: 1024 bytes pass whole, and one byte more brings the cut and the note
  // with the original size.
  const std::string kilo(1024, 'k');
  struct Case {
    // The value with a zero byte is built with an explicit length of 9, since a plain literal
    // would end at that byte and the rest would go untested.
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
         // The limit counts bytes of the input, not of the escaped text: 1024 of the 2000 line
         // feeds are kept and each becomes two characters.
         for (int i = 0; i < 1024; ++i) out += "\\n";
         return out + "…(共2000字节)";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.value), c.shown) << c.value.substr(0, 40);
  }
}

TEST(LogLineForm, ExactlyOneLineFeedEndsAMessage) {
  auto when = system_clock::now();
  EXPECT_TRUE(formatLine(LineForm::kSeconds, when, "a.cpp", 1, "x\n").ends_with(": x\n"));
  // A line feed is added only when the message does not already end in one, so both calls give the
  // same ending.
  EXPECT_TRUE(formatLine(LineForm::kSeconds, when, "a.cpp", 1, "x").ends_with(": x\n"));
}

TEST(Logger, LinesReachTheFileWithTheCallersPositionAndNeverInterleave) {
  test::TempDir dir;
  auto file = platform::WritableFile::openAppend(dir.file("t.log"), 0666);
  ASSERT_TRUE(file.ok());
  setEchoToStdout(false);
  toFile(std::make_shared<SyncWriter>(std::move(file.value())), LineForm::kMicroseconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) OLOG("thread {} line {} {}", t, i, std::string(100, 'x'));
    });
  }
  // All threads must be done before "last" is logged and the file is read, or lines would be
  // missing from the count.
  for (auto& th : threads) th.join();
  OLOG("last");
  toStandardError();

  std::string text = test::readText(dir.file("t.log"));
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Two lines mixed together would break the pattern, as it demands the position, the whole text
    // and exactly 100 x's.
    ASSERT_TRUE(RE2::FullMatch(
        line, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} logger_test\.cpp:\d+: (thread \d line \d+ x{100}|last))"))
        << line;
  }
  // 4 threads with 200 lines each, and "last".
  EXPECT_EQ(count, 801);
}

TEST(Trace, AppendsTimestampedLines) {
  test::TempDir dir;
  debugWrite(dir.file("trace.txt"), "one");
  // The second call must add to the file, not replace it: the pattern wants both lines, in this
  // order.
  debugWrite(dir.file("trace.txt"), "two");
  std::string text = test::readText(dir.file("trace.txt"));
  EXPECT_TRUE(RE2::FullMatch(text, R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] one\n)"
                                   R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] two\n)"))
      << text;
}

}  // namespace
}  // namespace ombrix::log
