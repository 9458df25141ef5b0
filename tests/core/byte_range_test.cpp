#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/http/byte_range.h"

namespace ombrix::http {
namespace {

using Kind = ByteRangeChoice::Kind;

TEST(ByteRange, OneRangeInsideTheFileIsAPartAndOutsideItIsUnsatisfiable) {
  struct Case {
    std::string header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
  };
  const std::string digits21 = "123456789012345678901";
  const std::vector<Case> cases = {
      // Parts.
      {"bytes=0-99", 1000, Kind::kPart, 0, 100},
      {"bytes=100-199", 1000, Kind::kPart, 100, 100},
      {"bytes=999-999", 1000, Kind::kPart, 999, 1},
      {"bytes=500-", 1000, Kind::kPart, 500, 500},
      {"bytes=0-", 1000, Kind::kPart, 0, 1000},
      {"bytes=900-5000", 1000, Kind::kPart, 900, 100},  // a last byte past the end means the end
      {"bytes=0-" + digits21, 1000, Kind::kPart, 0, 1000},
      {"bytes=0-18446744073709551615", 1000, Kind::kPart, 0, 1000},
      {"bytes=-100", 1000, Kind::kPart, 900, 100},
      {"bytes=-5000", 1000, Kind::kPart, 0, 1000},
      {"bytes=-" + digits21, 1000, Kind::kPart, 0, 1000},
      {"BYTES=1-2", 1000, Kind::kPart, 1, 2},
      {" bytes=1-2 ", 1000, Kind::kPart, 1, 2},
      {"bytes=000010-000019", 1000, Kind::kPart, 10, 10},
      {"bytes=1-2,", 1000, Kind::kPart, 1, 2},  // empty list elements do not count
      {"bytes=, 1-2", 1000, Kind::kPart, 1, 2},
      // Outside the file.
      {"bytes=1000-", 1000, Kind::kUnsatisfiable},
      {"bytes=1000-2000", 1000, Kind::kUnsatisfiable},
      {"bytes=" + digits21 + "-", 1000, Kind::kUnsatisfiable},
      {"bytes=" + digits21 + "-" + digits21 + "9", 1000, Kind::kUnsatisfiable},
      {"bytes=-0", 1000, Kind::kUnsatisfiable},
      {"bytes=0-0", 0, Kind::kUnsatisfiable},
      {"bytes=-10", 0, Kind::kUnsatisfiable},
      {"bytes=1-2", 0, Kind::kUnsatisfiable},
      // Ignored: the whole file.
      {"", 1000, Kind::kWhole},
      {"bytes=5-1", 1000, Kind::kWhole},
      {"bytes=" + digits21 + "9-" + digits21, 1000, Kind::kWhole},  // last before first, past 64 bits
      {"bytes=0-1,3-4", 1000, Kind::kWhole},
      {"bytes=0-1, 2000-3000", 1000, Kind::kWhole},
      {"bytes=abc", 1000, Kind::kWhole},
      {"bytes=1-abc", 1000, Kind::kWhole},
      {"bytes=+1-2", 1000, Kind::kWhole},
      {"bytes=1 - 2", 1000, Kind::kWhole},
      {"bytes=-", 1000, Kind::kWhole},
      {"bytes=--1", 1000, Kind::kWhole},
      {"bytes=", 1000, Kind::kWhole},
      {"bytes=,", 1000, Kind::kWhole},
      {"bytes 1-2", 1000, Kind::kWhole},
      {"bytes =1-2", 1000, Kind::kWhole},
      {"items=0-1", 1000, Kind::kWhole},
      {"", 0, Kind::kWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.header + "' of " + std::to_string(c.size));
    ByteRangeChoice choice = chooseByteRange(c.header, c.size);
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == Kind::kPart) {
      EXPECT_EQ(choice.first, c.first);
      EXPECT_EQ(choice.length, c.length);
    }
  }
}

TEST(ByteRange, ContentRangeValues) {
  EXPECT_EQ(contentRange(100, 100, 1000), "bytes 100-199/1000");
  EXPECT_EQ(contentRange(0, 1, 1), "bytes 0-0/1");
  EXPECT_EQ(unsatisfiedRange(1000), "bytes */1000");
  EXPECT_EQ(unsatisfiedRange(0), "bytes */0");
}

}  // namespace
}  // namespace ombrix::http
