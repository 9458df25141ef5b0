#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::chat {

enum class ChatKind {
  kChat,     // a comment
  kGift,
  kMember,   // someone entered the room
  kLike,
  kViewers,  // the count of viewers now
  kEnd,      // the broadcast ended
};

// One thing that happened in a room's chat, read from a push message. Text members are
// cleaned (chat_text.h).
struct ChatEvent {
  ChatKind kind = ChatKind::kChat;
  std::uint64_t msgId = 0;
  std::uint64_t createTime = 0;  // as the message says (Unix milliseconds), 0 when absent
  std::string userId;
  std::string nickname;
  std::string content;   // a comment's text
  std::string giftName;
  std::uint64_t count = 0;    // gifts or likes in this message
  std::uint64_t viewers = 0;  // kViewers: viewers now
};

// "chat", "gift", "member", "like", "viewers", "end".
[[nodiscard]] std::string_view kindName(ChatKind kind);

// What one frame of the channel carried.
struct FrameContent {
  bool ok = false;         // a whole frame whose payload (if any) read
  std::string payloadType; // "msg", "hb", ...
  std::vector<ChatEvent> events;  // of the kinds above; other kinds are left out
  std::size_t unknownMessages = 0;  // messages of kinds we do not read
  // What an acknowledgement must carry, when the server asks for one.
  bool needAck = false;
  std::uint64_t logId = 0;
  std::string internalExt;
};

// Reads one binary frame: the envelope, its gzip payload and each message in it. A
// broken frame gives ok false and no events; it is never an exception.
[[nodiscard]] FrameContent readPushFrame(std::string_view frameBytes);

}  // namespace ombrix::chat
