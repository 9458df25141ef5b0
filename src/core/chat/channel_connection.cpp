#include "core/chat/channel_connection.h"

#include <algorithm>

#include "core/chat/push_frame.h"
#include "core/http/web_socket.h"

namespace ombrix::chat {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for frames looks at the cancel token.
constexpr auto kCancelLook = std::chrono::milliseconds(250);

}  // namespace

bool refusedHandshake(int status, const std::string& answer) {
  return status == 200 || answer.find("DEVICE_BLOCKED") != std::string::npos;
}

ChannelSession keepChannel(const utils::CancelToken& cancel, const browser::PageSocket& socket,
                           const ChatTimes& times, const ChannelSink& sink) {
  ChannelSession session;
  http::WebSocketRequest request;
  request.url = socket.url;
  request.headers = socket.headers;
  request.openLimit = times.openLimit;
  request.route.cancelled = [&cancel] { return cancel.isCancelled(); };
  http::WebSocketOpen open = http::openWebSocket(request);
  if (cancel.isCancelled()) return session;
  if (!open.socket) {
    session.why = "the channel's handshake: " + open.why;
    if (open.status == 0) {
      session.end = ChannelSession::End::kLost;
    } else if (refusedHandshake(open.status, open.answer)) {
      session.end = ChannelSession::End::kRefused;
      session.why += " " + open.answer.substr(0, 300);
    } else {
      session.end = ChannelSession::End::kNotUpgraded;
    }
    return session;
  }
  if (sink.opened) sink.opened();
  http::WebSocket& ws = *open.socket;
  Clock::time_point nextBeat = Clock::now();
  Clock::time_point quietUntil = nextBeat + times.quietLimit;
  auto lost = [&](std::string why) {
    session.end = ChannelSession::End::kLost;
    session.why = std::move(why);
    return session;
  };
  for (;;) {
    if (cancel.isCancelled()) return {ChannelSession::End::kCancelled, {}, session.framesCame};
    Clock::time_point now = Clock::now();
    if (now >= nextBeat) {
      if (auto e = ws.send(heartbeatFrame())) return lost("the heartbeat could not be sent: " + e->message());
      nextBeat = now + times.heartbeat;
    }
    if (now >= quietUntil) return lost("no frame for a while");
    const http::WebSocket::Received received = ws.receive(std::min({nextBeat, quietUntil, now + kCancelLook}));
    if (received.kind == http::WebSocket::Received::Kind::kTimeout) continue;
    if (received.kind == http::WebSocket::Received::Kind::kClosed) return lost(received.why);
    if (!received.binary) continue;
    const FrameContent content = readPushFrame(received.data);
    session.framesCame = true;
    quietUntil = Clock::now() + times.quietLimit;
    if (content.needAck) {
      if (auto e = ws.send(ackFrame(content.logId, content.internalExt))) {
        return lost("the acknowledgement could not be sent: " + e->message());
      }
    }
    if (sink.frame) sink.frame(content);
  }
}

}  // namespace ombrix::chat
