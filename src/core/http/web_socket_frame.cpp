#include "core/http/web_socket_frame.h"

#include <openssl/sha.h>

#include "core/utils/base64.h"

namespace ombrix::http {

namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kReserved = 0x70;
constexpr unsigned char kMasked = 0x80;
constexpr std::string_view kAcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool isKnown(unsigned char opcode) {
  return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

}  // namespace

std::string encodeClientFrame(WebSocketOpcode opcode, std::string_view payload,
                              const std::array<unsigned char, 4>& mask) {
  std::string out;
  out.reserve(payload.size() + 14);
  out += static_cast<char>(kFin | static_cast<unsigned char>(opcode));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    out += static_cast<char>(kMasked | size);
  } else if (size <= 0xffff) {
    out += static_cast<char>(kMasked | 126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xff);
  } else {
    out += static_cast<char>(kMasked | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
  }
  for (unsigned char m : mask) out += static_cast<char>(m);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    out += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
  }
  return out;
}

FrameRead readServerFrame(std::string_view bytes, std::size_t maxPayload) {
  FrameRead read;
  auto broken = [&](std::string why) {
    read.state = FrameRead::State::kBroken;
    read.why = std::move(why);
    return read;
  };
  if (bytes.size() < 2) return read;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if ((b0 & kReserved) != 0) return broken("a frame with reserved bits set");
  const unsigned char opcode = b0 & 0x0f;
  if (!isKnown(opcode)) return broken("a frame of unknown opcode " + std::to_string(opcode));
  const bool control = opcode >= 8;
  const bool fin = (b0 & kFin) != 0;
  std::size_t at = 2;
  std::uint64_t size = b1 & 0x7f;
  if (size == 126 || size == 127) {
    const std::size_t lengthBytes = size == 126 ? 2 : 8;
    if (bytes.size() < at + lengthBytes) return read;
    size = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += lengthBytes;
  }
  if (control && (size > 125 || !fin)) return broken("a control frame too long or in fragments");
  if (size > maxPayload) return broken("a frame of " + std::to_string(size) + " bytes");
  // A server never masks; one that does is read all the same.
  std::array<unsigned char, 4> mask{};
  const bool masked = (b1 & kMasked) != 0;
  if (masked) {
    if (bytes.size() < at + 4) return read;
    for (std::size_t i = 0; i < 4; ++i) mask[i] = static_cast<unsigned char>(bytes[at + i]);
    at += 4;
  }
  if (bytes.size() - at < size) return read;
  read.frame.fin = fin;
  read.frame.opcode = static_cast<WebSocketOpcode>(opcode);
  read.frame.payload.assign(bytes.substr(at, static_cast<std::size_t>(size)));
  if (masked) {
    for (std::size_t i = 0; i < read.frame.payload.size(); ++i) {
      read.frame.payload[i] = static_cast<char>(static_cast<unsigned char>(read.frame.payload[i]) ^ mask[i % 4]);
    }
  }
  read.used = at + static_cast<std::size_t>(size);
  read.state = FrameRead::State::kFrame;
  return read;
}

std::string webSocketAccept(std::string_view key) {
  const std::string text = std::string(key) + std::string(kAcceptSuffix);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return utils::base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace ombrix::http
