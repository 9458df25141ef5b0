#pragma once

#include <string>

#include "core/browser/socket_watch.h"

namespace ombrix::chat {

// Whether a WebSocket address is a live room's chat channel (webcast*-ws-web-*.douyin.com
// /webcast/im/push/...).
[[nodiscard]] bool isChatChannel(const std::string& url);

// How the chat of the live room at `roomUrl` is read in its page: `times` (the plan's
// times) with the page, its chat socket, and the page's own Douyin requests failed
// (its chat's own, under /webcast/im/, go out), so that the page costs the request budget
// nothing but its opening.
[[nodiscard]] browser::SocketWatchPlan chatWatchPlan(const std::string& roomUrl, browser::SocketWatchPlan times);

}  // namespace ombrix::chat
