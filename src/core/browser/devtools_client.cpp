/*
 * Does all its reading on the calling thread: call, waitForEvent and pump loop over readOne, which
 * files one message as the awaited answer or as a queued event. Events that arrive during a call
 * therefore stay for a later waitForEvent. Cancelling the token signals the channel's wakeup,
 * which cuts a blocked read short, and the loop then sees the token's state.
 */
#include "core/browser/devtools_client.h"

#include <algorithm>

namespace ombrix::browser {

namespace {

using Clock = DevToolsChannel::Clock;
using nlohmann::json;

// Events nobody waits for (during a long sleep, say) are dropped oldest first beyond this.
constexpr std::size_t kMaxQueuedEvents = 10000;

// A missing or non-string member gives empty text; for a session id that means the browser itself.
std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Error cancelError(const utils::CancelToken& token) {
  return Error(token.reason() == utils::CancelReason::kDeadline ? "time limit reached"
                                                                : "cancelled");
}

Status DevToolsClient::notify(const std::string& method, json params,
                              const std::string& sessionId) {
  // An id is used up even if the send fails, so no two commands share one.
  json message = {{"id", nextId_++}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  return channel_.send(message);
}

Result<json> DevToolsClient::call(const utils::CancelToken& token, const std::string& method,
                                  json params, const std::string& sessionId) {
  // Registered before the token is checked, so a cancel that falls between the two still wakes the
  // read.
  auto wake = token.onCancel([this] { channel_.wakeup().signal(); });
  if (token.isCancelled()) return cancelError(token);
  // Must come before notify(), which uses the id and moves on: with nextId_ at 7, the call awaits
  // 7 and the next command gets 8.
  awaitedId_ = nextId_;
  answer_.reset();
  if (auto e = notify(method, std::move(params), sessionId)) return *e;
  // The answer is tested before the token, so one that has been read is returned even if the token
  // was cancelled meanwhile.
  while (!answer_) {
    if (token.isCancelled()) return cancelError(token);
    if (auto e = readOne(token, Clock::time_point::max())) return *e;
  }
  json answer = std::move(*answer_);
  answer_.reset();
  if (auto error = answer.find("error"); error != answer.end()) {
    std::string message = error->is_object() ? textOf(*error, "message") : error->dump();
    return Error(method + ": " + message);
  }
  auto result = answer.find("result");
  // An answer without a "result" member counts as success with an empty object.
  return result != answer.end() ? std::move(*result) : json::object();
}

Result<json> DevToolsClient::waitForEvent(const utils::CancelToken& token,
                                          const std::string& method,
                                          const std::string& sessionId, const Accept& accept) {
  auto wake = token.onCancel([this] { channel_.wakeup().signal(); });
  for (;;) {
    auto it = std::find_if(events_.begin(), events_.end(), [&](const Event& e) {
      return e.method == method && e.sessionId == sessionId && (!accept || accept(e.params));
    });
    if (it != events_.end()) {
      json params = std::move(it->params);
      // With events A, B and C queued and B matching, A and B go and C stays. The params are moved
      // out first because this destroys their event.
      events_.erase(events_.begin(), it + 1);
      return params;
    }
    // Only asked when no queued event matches, so an event that came before a crash is still
    // delivered.
    if (auto gone = pageGone(sessionId)) return *gone;
    if (token.isCancelled()) return cancelError(token);
    if (auto e = readOne(token, Clock::time_point::max())) return *e;
  }
}

Status DevToolsClient::pump(const utils::CancelToken& token, std::chrono::milliseconds duration) {
  auto wake = token.onCancel([this] { channel_.wakeup().signal(); });
  Clock::time_point until = Clock::now() + duration;
  for (;;) {
    if (token.isCancelled()) return cancelError(token);
    // A duration of zero or less returns here without reading. Otherwise the clock is checked
    // after each message, as readOne also returns early for messages and wakeups.
    if (Clock::now() >= until) return std::nullopt;
    if (auto e = readOne(token, until)) return *e;
  }
}

Status DevToolsClient::readOne(const utils::CancelToken& token, Clock::time_point until) {
  // Waking at the token's own time limit lets the calling loop notice it even when `until` is
  // endless.
  if (auto deadline = token.deadline()) until = std::min(until, *deadline);
  auto received = channel_.receive(until);
  if (!received.ok()) return received.error();
  if (!received.value()) {
    // Time up or woken; the caller looks at its token and clock again.
    channel_.wakeup().drain();
    return std::nullopt;
  }
  json& message = *received.value();
  if (auto id = message.find("id"); id != message.end()) {
    // An answer to an earlier call that was given up is dropped here: while 9 is awaited, a late 7
    // changes nothing.
    if (id->is_number_integer() && id->get<std::int64_t>() == awaitedId_) {
      answer_ = std::move(message);
    }
    return std::nullopt;  // the answer to a notify() nobody waits for
  }
  std::string method = textOf(message, "method");
  if (method.empty()) return std::nullopt;
  if (events_.size() >= kMaxQueuedEvents) events_.pop_front();
  auto params = message.find("params");
  events_.push_back({method, textOf(message, "sessionId"),
                     params != message.end() ? std::move(*params) : json::object()});
  return std::nullopt;
}

// Looks through the queue without consuming, so later waits on the same page fail too while the
// event remains queued. A detachment is matched by the session id in its params, not by the
// session that it arrived on.
Status DevToolsClient::pageGone(const std::string& sessionId) const {
  for (const Event& e : events_) {
    if (e.method == "Inspector.targetCrashed" && e.sessionId == sessionId) {
      return Error("the page crashed");
    }
    if (e.method == "Target.detachedFromTarget" && textOf(e.params, "sessionId") == sessionId) {
      return Error("the page was closed");
    }
  }
  return std::nullopt;
}

}  // namespace ombrix::browser
