#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix::chat {

// One field of a protobuf message as it stands on the wire.
struct WireField {
  std::uint32_t number = 0;
  std::uint32_t type = 0;       // 0 varint, 1 64-bit, 2 length-delimited, 5 32-bit
  std::uint64_t value = 0;      // varint and fixed types
  std::string_view bytes;       // length-delimited: a view into the message
};

// Reads a protobuf message field by field, without a schema: the push channel's
// messages are read by their field numbers, and a field we do not know is skipped.
// Never reads past the end: a truncated or malformed message ends the walk with
// failed() set.
class WireReader {
 public:
  explicit WireReader(std::string_view message) : rest_(message) {}

  // The next field, or nullopt at the end (or at the first malformed byte).
  [[nodiscard]] std::optional<WireField> next();
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  std::optional<std::uint64_t> varint();

  std::string_view rest_;
  bool failed_ = false;
};

// Convenience readers over a whole message: the last occurrence of a field wins, as
// protobuf's own parsers do for singular fields. Empty/zero when absent.
[[nodiscard]] std::string_view bytesField(std::string_view message, std::uint32_t number);
[[nodiscard]] std::uint64_t varintField(std::string_view message, std::uint32_t number);
// Whether the whole message reads without a malformed byte.
[[nodiscard]] bool isWellFormed(std::string_view message);

}  // namespace ombrix::chat
