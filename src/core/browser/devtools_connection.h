#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/browser/devtools_channel.h"
#include "core/error.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// One DevTools channel shared by many threads: each probe sends its commands and waits
// for its own answers and its own page's events, while one reader thread (owned here)
// takes every message off the pipe and hands it to whoever waits for it. Once the pipe
// breaks (the browser died) every wait, present and future, ends with that error.
class DevToolsConnection {
 public:
  explicit DevToolsConnection(DevToolsChannel& channel);
  // Stops and joins the reader; the channel must outlive this object.
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // What to do with an answer that comes after its call gave up (cancelled or out of
  // time): its "result", on the reader thread, which must not be held up.
  using LateAnswer = std::function<void(const nlohmann::json& result)>;

  // Sends a command and waits for its answer's "result"; its "error" becomes an error.
  // When the call gives up before the answer comes, `late` (if set) gets the answer
  // should it still come: what the command made must not be left behind.
  [[nodiscard]] Result<nlohmann::json> call(const utils::CancelToken& token, const std::string& method,
                                            nlohmann::json params = nlohmann::json::object(),
                                            const std::string& sessionId = {}, LateAnswer late = {});

  // Sends a command without waiting for its answer.
  [[nodiscard]] Status notify(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                              const std::string& sessionId = {});

  // Events of a page session are queued only between watch() and forget().
  void watch(const std::string& sessionId);
  void forget(const std::string& sessionId);

  // The next queued event of the session (in arrival order), waiting at most until
  // `until` or the token ends; nullopt when time is up. An error when the token is
  // cancelled, the page crashed or went away, or the browser is gone.
  using Event = std::pair<std::string, nlohmann::json>;  // method, params
  [[nodiscard]] Result<std::optional<Event>> nextEvent(const utils::CancelToken& token,
                                                       const std::string& sessionId,
                                                       std::chrono::steady_clock::time_point until);

  // The error that broke the connection, if it is broken.
  [[nodiscard]] Status broken() const;

 private:
  struct Pending {
    std::optional<nlohmann::json> answer;
  };
  struct Session {
    std::deque<Event> events;
    std::optional<std::string> gone;  // why the page went away
  };

  void readLoop();
  void dispatch(nlohmann::json message);
  [[nodiscard]] Status brokenLocked() const;

  DevToolsChannel& channel_;
  std::mutex sendMutex_;  // one writer at a time on the pipe

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, Pending*> pending_;
  std::map<std::int64_t, LateAnswer> late_;  // calls given up, whose answer is still wanted
  std::map<std::string, Session> sessions_;
  std::optional<Error> broken_;
  bool stopping_ = false;

  std::thread reader_;  // last: started once the rest exists
};

}  // namespace ombrix::browser
