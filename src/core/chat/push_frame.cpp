#include "core/chat/push_frame.h"

#include "core/chat/wire_reader.h"

namespace ombrix::chat {

namespace {

void putVarint(std::string& out, std::uint64_t value) {
  do {
    const auto low = static_cast<unsigned char>(value & 0x7f);
    value >>= 7;
    out += static_cast<char>(value != 0 ? low | 0x80 : low);
  } while (value != 0);
}

void putNumber(std::string& out, int field, std::uint64_t value) {
  if (value == 0) return;
  putVarint(out, static_cast<std::uint64_t>(field) << 3);
  putVarint(out, value);
}

void putBytes(std::string& out, int field, std::string_view bytes, bool evenEmpty = false) {
  if (bytes.empty() && !evenEmpty) return;
  putVarint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
  putVarint(out, bytes.size());
  out += bytes;
}

}  // namespace

std::string encodePushFrame(const PushFrame& frame) {
  std::string out;
  putNumber(out, 1, frame.seqId);
  putNumber(out, 2, frame.logId);
  putNumber(out, 3, frame.service);
  putNumber(out, 4, frame.method);
  for (const auto& [key, value] : frame.headers) {
    std::string header;
    putBytes(header, 1, key);
    putBytes(header, 2, value);
    putBytes(out, 5, header, true);
  }
  putBytes(out, 6, frame.payloadEncoding);
  putBytes(out, 7, frame.payloadType);
  putBytes(out, 8, frame.payload);
  return out;
}

std::string heartbeatFrame() {
  PushFrame frame;
  frame.payloadType = "hb";
  return encodePushFrame(frame);
}

std::string ackFrame(std::uint64_t logId, std::string_view internalExt) {
  PushFrame frame;
  frame.logId = logId;
  frame.payloadType = "ack";
  frame.payload = internalExt;
  return encodePushFrame(frame);
}

std::optional<PushFrame> decodePushFrame(std::string_view bytes) {
  PushFrame frame;
  WireReader reader(bytes);
  while (auto field = reader.next()) {
    const bool text = field->type == 2;
    switch (field->number) {
      case 1: frame.seqId = field->value; break;
      case 2: frame.logId = field->value; break;
      case 3: frame.service = field->value; break;
      case 4: frame.method = field->value; break;
      case 5:
        if (text) frame.headers.emplace_back(bytesField(field->bytes, 1), bytesField(field->bytes, 2));
        break;
      case 6: if (text) frame.payloadEncoding = field->bytes; break;
      case 7: if (text) frame.payloadType = field->bytes; break;
      case 8: if (text) frame.payload = field->bytes; break;
      default: break;
    }
  }
  if (reader.failed()) return std::nullopt;
  return frame;
}

std::optional<PushResponse> decodePushResponse(std::string_view bytes) {
  PushResponse response;
  WireReader reader(bytes);
  while (auto field = reader.next()) {
    const bool text = field->type == 2;
    switch (field->number) {
      case 1:
        if (text) {
          if (!isWellFormed(field->bytes)) return std::nullopt;
          response.messages.push_back(PushMessage{std::string(bytesField(field->bytes, 1)),
                                                  std::string(bytesField(field->bytes, 2)),
                                                  varintField(field->bytes, 3)});
        }
        break;
      case 2: if (text) response.cursor = field->bytes; break;
      case 3: response.fetchInterval = field->value; break;
      case 4: response.now = field->value; break;
      case 5: if (text) response.internalExt = field->bytes; break;
      case 9: response.needAck = field->value != 0; break;
      default: break;
    }
  }
  if (reader.failed()) return std::nullopt;
  return response;
}

}  // namespace ombrix::chat
