#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::http {

// The frames of a WebSocket connection (RFC 6455 section 5), as a client sends and reads
// them.
enum class WebSocketOpcode : std::uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

struct WebSocketFrame {
  bool fin = true;
  WebSocketOpcode opcode = WebSocketOpcode::kBinary;
  std::string payload;
};

// A whole frame as a client sends it: final, masked with `mask`.
[[nodiscard]] std::string encodeClientFrame(WebSocketOpcode opcode, std::string_view payload,
                                            const std::array<unsigned char, 4>& mask);

struct FrameRead {
  enum class State {
    kIncomplete,  // the frame's bytes have not all arrived
    kFrame,       // `frame` is the frame at the front, `used` its bytes
    kBroken,      // not a frame a server may send, or larger than allowed: `why`
  };
  State state = State::kIncomplete;
  WebSocketFrame frame;
  std::size_t used = 0;
  std::string why;
};

// Reads the frame at the front of `bytes`, a server's: payloads beyond `maxPayload` are
// refused before they are read.
[[nodiscard]] FrameRead readServerFrame(std::string_view bytes, std::size_t maxPayload);

// The Sec-WebSocket-Accept a server answers to the client's `key`.
[[nodiscard]] std::string webSocketAccept(std::string_view key);

}  // namespace ombrix::http
