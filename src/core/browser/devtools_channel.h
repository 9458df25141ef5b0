#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/pipe.h"

namespace ombrix::browser {

// The transport of --remote-debugging-pipe: JSON messages, each followed by a NUL byte,
// written to the pipe the browser reads (its fd 3) and read from the pipe it writes (its
// fd 4). Used by one thread at a time; only the Wakeup may be signalled from others.
class DevToolsChannel {
 public:
  using Clock = std::chrono::steady_clock;

  DevToolsChannel(platform::PipeEnd toBrowser, platform::PipeEnd fromBrowser);

  [[nodiscard]] Status send(const nlohmann::json& message);

  // The next message. nullopt when `until` passed or the wakeup was signalled first
  // (the caller finds out which); an error when the browser closed its end or sent
  // something that is not a message.
  [[nodiscard]] Result<std::optional<nlohmann::json>> receive(Clock::time_point until);

  // Lets another thread cut a receive() short.
  [[nodiscard]] const platform::Wakeup& wakeup() const { return wakeup_; }

 private:
  std::optional<nlohmann::json> takeBuffered(Status& error);

  platform::PipeEnd toBrowser_;
  platform::PipeEnd fromBrowser_;
  platform::Wakeup wakeup_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no NUL
};

}  // namespace ombrix::browser
