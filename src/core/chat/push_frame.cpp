#include "core/chat/push_frame.h"

#include "core/chat/wire_reader.h"

namespace ombrix::chat {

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
