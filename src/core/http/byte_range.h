#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::http {

// What to send for a Range header (RFC 9110, section 14) on a file of known size. One
// range only: a header that asks for several, names another unit, or does not parse is
// ignored, and the whole file is sent (which a server may always do).
struct ByteRangeChoice {
  enum class Kind {
    kWhole,          // 200, the whole file
    kPart,           // 206, `length` bytes from `first`, with contentRange()
    kUnsatisfiable,  // 416, with unsatisfiedRange(): the range lies outside the file
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// `header` is the Range header's value; empty when none was sent (several Range headers
// are passed joined with commas, as one list).
[[nodiscard]] ByteRangeChoice chooseByteRange(std::string_view header, std::uint64_t size);

// The Content-Range value of a part: "bytes 100-199/1000".
[[nodiscard]] std::string contentRange(std::uint64_t first, std::uint64_t length, std::uint64_t size);

// The Content-Range value of a 416 answer: "bytes */1000".
[[nodiscard]] std::string unsatisfiedRange(std::uint64_t size);

}  // namespace ombrix::http
