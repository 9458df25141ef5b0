// The bounds on the diagnostic copies of user pages.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/service/douyin/diagnostic_pages.h"
#include "support/temp_dir.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

std::string copyName(const std::string& nickname, long long seconds) {
  return "debug_" + nickname + "_" + std::to_string(seconds) + ".html";
}

TEST(DiagnosticPages, OneCopyPerStreamerPerTenMinutesAndOnlyTheNewestTwenty) {
  test::TempDir dir;
  const long long t0 = 1700000000;
  const auto at = [&](long long offset) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(t0 + offset));
  };
  // Left by an earlier run: 25 old copies, one of "C" five minutes ago, and files that
  // only look alike.
  for (int i = 0; i < 25; ++i) test::writeText(dir.path() / copyName("old" + std::to_string(i), t0 - 100000 + i), "old");
  test::writeText(dir.path() / copyName("C", t0 - 300), "c");
  const std::set<std::string> others = {"notes.txt", "debug_x.html", "debug_x_12a.html", "debug_y_1.htm",
                                        "debug_1700000000.html"};
  for (const std::string& name : others) test::writeText(dir.path() / name, "keep");
  std::filesystem::create_directory(dir.path() / copyName("dir", t0 - 200000));

  struct Step {
    const char* nickname;
    long long offset;
    bool written;
  };
  for (const Step& s : std::vector<Step>{
           {"A", 0, true},
           {"A", 599, false},  // within ten minutes of its copy
           {"B", 1, true},     // another streamer
           {"C", 0, false},    // the copy on disk from before counts
           {"A", 600, true},
           {"C", 300, true},
           {"A", 1, false},    // a clock set back does not open a gap either
           {"A_1", 2, true},   // a name that only starts like "A"
       }) {
    auto written = keepDiagnosticPage(dir.str(), s.nickname, std::string("page of ") + s.nickname, at(s.offset));
    SCOPED_TRACE(std::string(s.nickname) + " at " + std::to_string(s.offset));
    ASSERT_EQ(written.has_value(), s.written);
    if (written) {
      EXPECT_EQ(*written, copyName(s.nickname, t0 + s.offset));
      EXPECT_EQ(test::readText(dir.path() / *written), std::string("page of ") + s.nickname);
    }
  }

  // The newest twenty copies by their stamps, and everything else that is not a copy.
  std::set<std::string> want = others;
  want.insert(copyName("dir", t0 - 200000));
  for (auto [nick, offset] : std::vector<std::pair<std::string, long long>>{
           {"A", 600}, {"C", 300}, {"A_1", 2}, {"B", 1}, {"A", 0}, {"C", -300}}) {
    want.insert(copyName(nick, t0 + offset));
  }
  for (int i = 24; i >= 11; --i) want.insert(copyName("old" + std::to_string(i), t0 - 100000 + i));
  EXPECT_EQ(namesIn(dir.path()), want);
}

TEST(DiagnosticPages, NicknamesAreMadeFitForAFileName) {
  test::TempDir dir;
  auto written = keepDiagnosticPage(dir.str(), "AC/DC乐迷", "p", std::chrono::system_clock::time_point(1s));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "debug_AC_DC乐迷_1.html");
  EXPECT_FALSE(keepDiagnosticPage(dir.str(), "AC/DC乐迷", "p", std::chrono::system_clock::time_point(2s)));
}

}  // namespace
}  // namespace ombrix::douyin
