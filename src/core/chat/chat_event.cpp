#include "core/chat/chat_event.h"

#include <optional>

#include "core/chat/chat_text.h"
#include "core/chat/gunzip.h"
#include "core/chat/push_frame.h"
#include "core/chat/wire_reader.h"

namespace ombrix::chat {

namespace {

// User: 1 id, 3 nickname. Common: 4 createTime.
void readUser(std::string_view user, ChatEvent& event) {
  const std::uint64_t id = varintField(user, 1);
  if (id != 0) event.userId = std::to_string(id);
  event.nickname = cleanChatText(bytesField(user, 3), 120);
}

std::optional<ChatEvent> readMessage(const PushMessage& message) {
  const std::string_view body = message.payload;
  if (!isWellFormed(body)) return std::nullopt;
  ChatEvent event;
  event.msgId = message.msgId;
  event.createTime = varintField(bytesField(body, 1), 4);
  const std::string_view m = message.method;
  if (m == "WebcastChatMessage" || m == "WebcastScreenChatMessage") {
    event.kind = ChatKind::kChat;
    readUser(bytesField(body, 2), event);
    event.content = cleanChatText(bytesField(body, 3));
  } else if (m == "WebcastGiftMessage") {
    event.kind = ChatKind::kGift;
    readUser(bytesField(body, 7), event);
    // The gift's own record names it (16); the id stands in when it does not.
    const std::string_view gift = bytesField(body, 15);
    event.giftName = cleanChatText(bytesField(gift, 16), 120);
    if (event.giftName.empty()) event.giftName = std::to_string(varintField(body, 2));
    event.count = varintField(body, 5);
    if (event.count == 0) event.count = varintField(body, 6);
    if (event.count == 0) event.count = 1;
  } else if (m == "WebcastMemberMessage") {
    event.kind = ChatKind::kMember;
    readUser(bytesField(body, 2), event);
  } else if (m == "WebcastLikeMessage") {
    event.kind = ChatKind::kLike;
    event.count = varintField(body, 2);
    readUser(bytesField(body, 5), event);
  } else if (m == "WebcastRoomUserSeqMessage") {
    event.kind = ChatKind::kViewers;
    event.viewers = varintField(body, 3);
  } else if (m == "WebcastControlMessage") {
    if (varintField(body, 2) != 3) return std::nullopt;  // only status 3 ends a broadcast
    event.kind = ChatKind::kEnd;
  } else {
    return std::nullopt;
  }
  return event;
}

}  // namespace

std::string_view kindName(ChatKind kind) {
  switch (kind) {
    case ChatKind::kChat: return "chat";
    case ChatKind::kGift: return "gift";
    case ChatKind::kMember: return "member";
    case ChatKind::kLike: return "like";
    case ChatKind::kViewers: return "viewers";
    case ChatKind::kEnd: return "end";
  }
  return "chat";
}

FrameContent readPushFrame(std::string_view frameBytes) {
  FrameContent content;
  const std::optional<PushFrame> frame = decodePushFrame(frameBytes);
  if (!frame) return content;
  content.payloadType = frame->payloadType;
  content.logId = frame->logId;
  if (frame->payloadType != "msg") {
    content.ok = true;
    return content;
  }
  std::optional<std::string> inflated;
  if (frame->payloadEncoding == "gzip") {
    inflated = gunzip(frame->payload);
  } else if (frame->payloadEncoding.empty() || frame->payloadEncoding == "none") {
    inflated = frame->payload;
  }
  if (!inflated) return content;
  const std::optional<PushResponse> response = decodePushResponse(*inflated);
  if (!response) return content;
  content.ok = true;
  content.needAck = response->needAck;
  content.internalExt = response->internalExt;
  for (const PushMessage& message : response->messages) {
    if (std::optional<ChatEvent> event = readMessage(message)) {
      content.events.push_back(std::move(*event));
    } else {
      ++content.unknownMessages;
    }
  }
  return content;
}

}  // namespace ombrix::chat
