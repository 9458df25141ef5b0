#pragma once

#include <string>

#include "core/browser/page_socket.h"
#include "core/chat/chat_times.h"

namespace ombrix::chat {

// Whether a WebSocket address is a live room's chat channel (webcast*-ws-web-*.douyin.com
// /webcast/im/push/...).
[[nodiscard]] bool isChatChannel(const std::string& url);

// How the room page at `roomUrl` is loaded for the signed address of its chat channel:
// within `times`, with its own Douyin requests failed (its chat's own, under
// /webcast/im/, go out), so that the page costs the request budget nothing but its
// opening.
[[nodiscard]] browser::PageSocketPlan chatPagePlan(const std::string& roomUrl, const ChatTimes& times);

}  // namespace ombrix::chat
