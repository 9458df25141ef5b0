#pragma once

#include <chrono>
#include <string>

namespace ombrix::test {

// How the fake live page's own client keeps the chat channel, as Douyin's does.
struct ChatClientOptions {
  std::string host = "webcast100-ws-web-lq.douyin.com";
  std::string path = "/webcast/im/push/v2/";
  std::string roomId = "7480000000000000001";  // the room's internal id, as the page's state has it
  std::chrono::milliseconds heartbeat{10000};
};

// A <script> for a live-room page: opens the channel's WebSocket (binary frames), sends a
// heartbeat frame (payload type "hb") on opening and every `heartbeat`, and answers each
// frame whose gzip Response asks for it with an acknowledgement (payload type "ack", the
// frame's logId, the Response's internalExt). It neither reconnects nor retries: a lost
// socket stays lost until the page is loaded again.
[[nodiscard]] std::string chatClientScript(const ChatClientOptions& options = {});

}  // namespace ombrix::test
