// The bytes a recording has written, as the stall watchdog and the finished event count
// them: one file, or every time slice of one recording, and nothing of another whose
// name merely begins the same way (a '%' in a streamer's name included).
#include <gtest/gtest.h>

#include <string>

#include "core/detector/attempt_watch.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

TEST(RecordedBytes, CountsOnlyTheRecordingsOwnFiles) {
  test::TempDir dir;
  auto write = [&](const std::string& name, std::size_t bytes) { test::writeText(dir.path() / name, std::string(bytes, 'x')); };
  write("100%主播_2025-03-01_20-00-00_000.ts", 10);
  write("100%主播_2025-03-01_20-00-00_001.ts", 20);
  write("100%主播_2025-03-01_20-00-00_1000.ts", 40);
  write("100%主播_2025-03-01_20-00-00_000.ts.part", 1000);     // not a slice
  write("100%主播_2025-03-01_20-00-00_abc.ts", 1000);          // not a slice
  write("100_2025-03-01_20-00-00_000.ts", 1000);               // another streamer
  write("100%主播_2025-03-01_21-00-00_000.ts", 1000);          // a later recording
  write("100%主播_2025-03-01_20-00-00.ts", 7);                 // a single file
  write("100%主播_2025-03-01_20-00-00 (2).ts", 1000);

  const std::string base = (dir.path() / "100%主播_2025-03-01_20-00-00").string();
  EXPECT_EQ(recordedBytes(base + "_%03d.ts"), 70u);
  EXPECT_EQ(recordedBytes(base + ".ts"), 7u);
  EXPECT_EQ(recordedBytes(base + "_%03d.mp4"), 0u);
  EXPECT_EQ(recordedBytes((dir.path() / "missing.ts").string()), 0u);
}

}  // namespace
}  // namespace ombrix
