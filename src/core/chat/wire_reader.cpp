#include "core/chat/wire_reader.h"

namespace ombrix::chat {

std::optional<std::uint64_t> WireReader::varint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (rest_.empty()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;  // more than ten bytes: not a varint
}

std::optional<WireField> WireReader::next() {
  if (failed_ || rest_.empty()) return std::nullopt;
  const auto fail = [this]() -> std::optional<WireField> {
    failed_ = true;
    rest_ = {};
    return std::nullopt;
  };
  const std::optional<std::uint64_t> key = varint();
  if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1FFFFFFF) return fail();
  WireField field;
  field.number = static_cast<std::uint32_t>(*key >> 3);
  field.type = static_cast<std::uint32_t>(*key & 7);
  switch (field.type) {
    case 0: {
      const auto v = varint();
      if (!v) return fail();
      field.value = *v;
      return field;
    }
    case 1:
    case 5: {
      const std::size_t size = field.type == 1 ? 8 : 4;
      if (rest_.size() < size) return fail();
      for (std::size_t i = 0; i < size; ++i) {
        field.value |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
      }
      rest_.remove_prefix(size);
      return field;
    }
    case 2: {
      const auto length = varint();
      if (!length || *length > rest_.size()) return fail();
      field.bytes = rest_.substr(0, static_cast<std::size_t>(*length));
      rest_.remove_prefix(static_cast<std::size_t>(*length));
      return field;
    }
    default:
      return fail();  // groups (3, 4) are not used by these messages
  }
}

std::string_view bytesField(std::string_view message, std::uint32_t number) {
  WireReader reader(message);
  std::string_view found;
  while (auto field = reader.next()) {
    if (field->number == number && field->type == 2) found = field->bytes;
  }
  return found;
}

std::uint64_t varintField(std::string_view message, std::uint32_t number) {
  WireReader reader(message);
  std::uint64_t found = 0;
  while (auto field = reader.next()) {
    if (field->number == number && field->type != 2) found = field->value;
  }
  return found;
}

bool isWellFormed(std::string_view message) {
  WireReader reader(message);
  while (reader.next()) {
  }
  return !reader.failed();
}

}  // namespace ombrix::chat
