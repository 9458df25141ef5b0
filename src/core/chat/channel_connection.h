#pragma once

#include <functional>
#include <string>

#include "core/browser/page_socket.h"
#include "core/chat/chat_event.h"
#include "core/chat/chat_times.h"
#include "core/utils/cancel_token.h"

namespace ombrix::chat {

// How one connection to a room's chat channel ended.
struct ChannelSession {
  enum class End {
    kCancelled,
    kRefused,      // the channel refuses this client (a blocked device): not tried again
    kNotUpgraded,  // the channel answered the handshake with something else: the address
                   // is stale, the page makes a new one
    kLost,         // closed, broken, quiet, or never connected: the same address again
  };
  End end = End::kCancelled;
  std::string why;
  bool framesCame = false;
};

// What a connection tells its caller, on the caller's thread. Either may be empty.
struct ChannelSink {
  std::function<void()> opened;                     // the handshake went through
  std::function<void(const FrameContent&)> frame;  // each frame that arrived, read
};

// Keeps one connection to the chat channel at `socket` (the address and the headers the
// room's page made), as Douyin's page does: a heartbeat every `times.heartbeat`, an
// acknowledgement of every frame that asks for one. Returns when it ends; blocks the
// calling thread all along.
[[nodiscard]] ChannelSession keepChannel(const utils::CancelToken& cancel, const browser::PageSocket& socket,
                                         const ChatTimes& times, const ChannelSink& sink);

// Whether the answer to a handshake is the channel's refusal of this client rather than
// a passing fault: a plain 200 page instead of switching protocols, or one naming
// DEVICE_BLOCKED.
[[nodiscard]] bool refusedHandshake(int status, const std::string& answer);

}  // namespace ombrix::chat
