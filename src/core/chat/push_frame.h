#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::chat {

// The envelope of every message on the live chat channel (a WebSocket of binary frames).
struct PushFrame {
  std::uint64_t seqId = 0;
  std::uint64_t logId = 0;
  std::uint64_t service = 0;
  std::uint64_t method = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string payloadEncoding;  // "gzip" for messages
  std::string payloadType;      // "msg", "hb" (heartbeat), "ack"
  std::string payload;
};

// One message of a frame's payload: its kind by name ("WebcastChatMessage", ...) and
// its own protobuf body.
struct PushMessage {
  std::string method;
  std::string payload;
  std::uint64_t msgId = 0;
};

// The inflated payload of a "msg" frame.
struct PushResponse {
  std::vector<PushMessage> messages;
  std::string cursor;
  std::uint64_t fetchInterval = 0;
  std::uint64_t now = 0;
  std::string internalExt;
  bool needAck = false;
};

// The frame's bytes: each member that is set (not 0, not empty), in field order.
[[nodiscard]] std::string encodePushFrame(const PushFrame& frame);
// The frames a client sends: a heartbeat, and the acknowledgement of the frame of
// `logId` whose response carried `internalExt`.
[[nodiscard]] std::string heartbeatFrame();
[[nodiscard]] std::string ackFrame(std::uint64_t logId, std::string_view internalExt);

// Nullopt when the bytes are not a whole frame.
[[nodiscard]] std::optional<PushFrame> decodePushFrame(std::string_view bytes);
// Nullopt when the (inflated) bytes are not a whole response.
[[nodiscard]] std::optional<PushResponse> decodePushResponse(std::string_view bytes);

}  // namespace ombrix::chat
