// What a card says when a recording cannot start, and how the retries back off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/detector/record_failure.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

struct RunCase {
  const char* name;
  std::string errorOutput;
  std::string error;
  std::string expected;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class FailedRunReason : public ::testing::TestWithParam<RunCase> {};

TEST_P(FailedRunReason, SaysWhatWentWrongAndWhatToDo) {
  EXPECT_EQ(record_failure::failedRun(GetParam().errorOutput, GetParam().error), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedRunReason,
    ::testing::Values(
        RunCase{"unwritable", "[out#0] /rec/a.ts: Permission denied\nError opening output files: Permission denied\n",
                "exit status 1", "保存路径无法写入（没有写入权限），请在设置中更换保存路径或修改其权限"},
        // A full disk also fails the muxer's write; the disk is what the user can mend.
        RunCase{"full disk", "av_interleaved_write_frame(): No space left on device\nPermission denied\n",
                "exit status 1", "磁盘已满，请清理磁盘或在设置中更换保存路径"},
        RunCase{"refused stream", "[https @ 0x1] HTTP error 403 Forbidden\nServer returned 403 Forbidden (access denied)\n",
                "exit status 1", "直播流拒绝访问（HTTP 403），将稍后自动重试"},
        RunCase{"expired stream", "Server returned 404 Not Found\n", "exit status 1",
                "直播流地址已失效（HTTP 404），将稍后自动重试"},
        RunCase{"no network", "[tcp @ 0x1] Connection to tcp://127.0.0.1:1 failed: Connection refused\n",
                "exit status 1", "无法连接直播流，请检查网络，将稍后自动重试"},
        RunCase{"unknown words", "something odd\n  the last line  \n\n", "exit status 1",
                "FFmpeg 录制失败：  the last line，将稍后自动重试"},
        RunCase{"no output", "", "signal 9", "FFmpeg 录制失败：signal 9，将稍后自动重试"},
        RunCase{"nothing at all", "", "", "FFmpeg 录制失败：未知错误，将稍后自动重试"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(FailedRunReason, AnOddLastLineReachesTheCardAsValidTextOfBoundedLength) {
  // 300 bytes of three-byte characters with a stray byte: cut before a character, the
  // stray byte replaced, so the event's JSON can be written.
  std::string line = "\xff";
  for (int i = 0; i < 100; ++i) line += "录";
  const std::string reason = record_failure::failedRun(line + "\n", "exit status 1");
  const std::string detail = reason.substr(std::string("FFmpeg 录制失败：").size());
  EXPECT_NO_THROW((void)nlohmann::json(reason).dump());
  EXPECT_LE(detail.size(), 200 + std::string("，将稍后自动重试").size() + 2);
  EXPECT_EQ(detail.rfind("\xEF\xBF\xBD录录", 0), 0u) << detail;
}

TEST(RecordRetryDelay, DoublesThePauseWithEachFailureUpToTenMinutes) {
  const std::pair<int, std::chrono::milliseconds> cases[] = {
      {1, 15s}, {2, 30s}, {3, 60s}, {4, 120s}, {6, 480s}, {7, 600s}, {50, 600s}};
  for (const auto& [failures, expected] : cases) {
    EXPECT_EQ(recordRetryDelay(15s, failures), expected) << failures << " failures";
  }
}

}  // namespace
}  // namespace ombrix
