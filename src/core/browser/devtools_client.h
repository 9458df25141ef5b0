#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/browser/devtools_channel.h"
#include "core/error.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// Commands with answers matched by id, and the events that arrive meanwhile, over one
// DevTools channel. Each blocking call ends with an error when its token is cancelled or
// its time limit passes. One thread at a time.
class DevToolsClient {
 public:
  explicit DevToolsClient(DevToolsChannel& channel) : channel_(channel) {}

  // Sends a command (to the browser, or to the page of `sessionId`) and returns its
  // "result" member; the command's "error" member becomes an error.
  [[nodiscard]] Result<nlohmann::json> call(const utils::CancelToken& token,
                                            const std::string& method,
                                            nlohmann::json params = nlohmann::json::object(),
                                            const std::string& sessionId = {});

  // Sends a command without waiting for its answer.
  [[nodiscard]] Status notify(const std::string& method,
                              nlohmann::json params = nlohmann::json::object(),
                              const std::string& sessionId = {});

  // The first event `method` of `sessionId` (arrived already or still to come) whose
  // "params" satisfy `accept`, with those params. The events received before it are
  // consumed with it, so a later wait only sees what came after. Fails early when the
  // page crashes or goes away.
  using Accept = std::function<bool(const nlohmann::json& params)>;
  [[nodiscard]] Result<nlohmann::json> waitForEvent(const utils::CancelToken& token,
                                                    const std::string& method,
                                                    const std::string& sessionId,
                                                    const Accept& accept = nullptr);

  // Forgets the events received so far.
  void clearEvents() { events_.clear(); }

  // Keeps reading (so the browser never blocks on a full pipe) until `duration` has
  // passed; an error when the token ends it first.
  [[nodiscard]] Status pump(const utils::CancelToken& token, std::chrono::milliseconds duration);

 private:
  struct Event {
    std::string method;
    std::string sessionId;
    nlohmann::json params;
  };

  // Reads at most one message into the answer or the event queue; returns without one
  // when `until` or the token's time limit passes first, or the channel is woken.
  [[nodiscard]] Status readOne(const utils::CancelToken& token,
                               DevToolsChannel::Clock::time_point until);
  [[nodiscard]] Status pageGone(const std::string& sessionId) const;

  DevToolsChannel& channel_;
  std::int64_t nextId_ = 1;
  std::int64_t awaitedId_ = 0;
  std::optional<nlohmann::json> answer_;
  std::deque<Event> events_;
};

// The error a cancelled or timed-out token gives.
[[nodiscard]] Error cancelError(const utils::CancelToken& token);

}  // namespace ombrix::browser
