/*
 * Shares one DevTools channel among several threads. A reader thread receives the messages, and
 * dispatch passes each answer to the call waiting for its id or to a late handler, and each event
 * to the queue of its watched session. Waiting threads sleep on changed_ and recheck their
 * conditions under mutex_, which guards the shared tables, while sendMutex_ keeps writes from
 * mixing. A session must be watched before its events are wanted, because those of unwatched
 * sessions are dropped. The first receive error ends the reader and is kept in broken_, which
 * makes later commands fail.
 */
#include "core/browser/devtools_connection.h"

#include <exception>

#include "core/browser/devtools_client.h"

namespace ombrix::browser {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A page nobody reads from (a probe stuck elsewhere) must not grow without bound.
constexpr std::size_t kMaxQueuedEvents = 10000;

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives a late answer's result to its handler, on a thread that must go on whatever
// the handler does.
void handOver(const DevToolsConnection::LateAnswer& late, const json& answer) {
  // An answer that carries an error has no result, so the handler is not called for it.
  auto result = answer.find("result");
  if (result == answer.end() || !late) return;
  try {
    late(*result);
  } catch (const std::exception&) {
    // Nothing more can be done for it; the browser's contexts end with it at the latest.
  }
}

}  // namespace

// The thread starts while the object is still being built, so the members that readLoop uses must
// be declared before reader_.
DevToolsConnection::DevToolsConnection(DevToolsChannel& channel)
    : channel_(channel), reader_([this] { readLoop(); }) {}

DevToolsConnection::~DevToolsConnection() {
  {
    std::lock_guard lock(mutex_);
    // Set before the signal, so the woken reader finds it; the join then keeps the members alive
    // until the reader has left them.
    stopping_ = true;
  }
  channel_.wakeup().signal();
  if (reader_.joinable()) reader_.join();
}

void DevToolsConnection::readLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    auto received = channel_.receive(Clock::time_point::max());
    if (!received.ok()) {
      std::lock_guard lock(mutex_);
      // broken_ is set under the lock before the notify, so woken callers find the reason. Nothing
      // is read after this.
      if (!broken_) broken_ = received.error();
      changed_.notify_all();
      return;
    }
    if (!received.value()) {
      channel_.wakeup().drain();  // woken: look at stopping_ again
      continue;
    }
    dispatch(std::move(*received.value()));
  }
}

void DevToolsConnection::dispatch(json message) {
  std::unique_lock lock(mutex_);
  if (auto id = message.find("id"); id != message.end()) {
    if (!id->is_number_integer()) return;
    auto waiting = pending_.find(id->get<std::int64_t>());
    if (waiting != pending_.end()) {
      // Points into the stack frame of the waiting call(), which removes its entry under mutex_
      // before that frame goes.
      waiting->second->answer = std::move(message);
      changed_.notify_all();
      return;
    }
    // The answer to a notify(), or to a call given up.
    auto late = late_.find(id->get<std::int64_t>());
    if (late == late_.end()) return;
    // Taken out of the table first, so the handler runs at most once. It runs unlocked so that it
    // may use notify(), but here it is on the reader thread: waiting in call() would block the
    // only thread that can read the answer.
    LateAnswer handle = std::move(late->second);
    late_.erase(late);
    lock.unlock();
    handOver(handle, message);
    return;
  }
  std::string method = textOf(message, "method");
  if (method.empty()) return;
  json params = message.contains("params") ? std::move(message["params"]) : json::object();
  std::string sessionId = textOf(message, "sessionId");
  // A page that is detached is announced on the browser's own session.
  if (method == "Target.detachedFromTarget") {
    auto session = sessions_.find(textOf(params, "sessionId"));
    if (session != sessions_.end()) session->second.gone = "the page was closed";
  }
  auto session = sessions_.find(sessionId);
  if (session == sessions_.end()) return;
  if (method == "Inspector.targetCrashed") session->second.gone = "the page crashed";
  if (session->second.events.size() >= kMaxQueuedEvents) session->second.events.pop_front();
  session->second.events.emplace_back(std::move(method), std::move(params));
  changed_.notify_all();
}

// The caller must hold mutex_; it is not recursive, so code that holds it cannot use broken().
Status DevToolsConnection::brokenLocked() const {
  if (broken_) return *broken_;
  return std::nullopt;
}

Status DevToolsConnection::broken() const {
  std::lock_guard lock(mutex_);
  return brokenLocked();
}

Status DevToolsConnection::notify(const std::string& method, json params, const std::string& sessionId) {
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    if (auto e = brokenLocked()) return e;
    // The id is taken under mutex_, but the write happens outside it: a write blocked on a full
    // pipe must not stop the reader from emptying the other one. Commands may thus go out of id
    // order, which does no harm as answers are matched by id.
    id = nextId_++;
  }
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  std::lock_guard send(sendMutex_);
  return channel_.send(message);
}

Result<json> DevToolsConnection::call(const utils::CancelToken& token, const std::string& method,
                                      json params, const std::string& sessionId, LateAnswer late) {
  Pending pending;
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    if (auto e = brokenLocked()) return *e;
    id = nextId_++;
    // Registered before the send, because the answer can arrive before this thread runs again.
    pending_[id] = &pending;
  }
  // Whatever way this call ends, the reader must no longer reach `pending`; a call
  // that gave up without its answer leaves `late` to take it (or gives it the answer
  // that came just after it gave up).
  struct Unregister {
    DevToolsConnection& self;
    std::int64_t id;
    Pending& pending;
    LateAnswer& late;
    bool sent = false;
    bool taken = false;
    ~Unregister() {
      std::optional<json> arrived;
      {
        std::lock_guard lock(self.mutex_);
        self.pending_.erase(id);
        // Nothing can arrive late for a command whose send failed, and a taken answer has already
        // gone to the caller.
        if (!sent || taken || !late) return;
        if (!pending.answer) {
          // Once the connection is broken the reader has stopped, so a stored handler would never
          // be called.
          if (!self.broken_) self.late_.emplace(id, std::move(late));
          return;
        }
        // Moved out under the lock but handed over after it is released, so the handler may use
        // the connection.
        arrived = std::move(pending.answer);
      }
      handOver(late, *arrived);
    }
  } unregister{*this, id, pending, late};

  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  {
    std::lock_guard send(sendMutex_);
    if (auto e = channel_.send(message)) return *e;
  }
  unregister.sent = true;

  auto wake = token.onCancel([this] {
    // Taking the lock keeps the cancel from falling between a waiter's check of the token and its
    // sleep, where the notify would be lost.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  // Declared after `unregister`, so on an early return it is destroyed first and mutex_ is free
  // when ~Unregister locks it.
  std::unique_lock lock(mutex_);
  Clock::time_point until = token.deadline().value_or(Clock::time_point::max());
  // The answer is tested first, so one that arrived just before a break or a cancel is still
  // returned.
  while (!pending.answer) {
    if (auto e = brokenLocked()) return *e;
    if (token.isCancelled()) return cancelError(token);
    // An endless wait stays away from wait_until, where converting time_point::max() to another
    // clock can overflow.
    if (until == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, until);
    }
  }
  json answer = std::move(*pending.answer);
  // Keeps ~Unregister from offering the answer to `late` as well.
  unregister.taken = true;
  lock.unlock();
  if (auto error = answer.find("error"); error != answer.end()) {
    std::string text = error->is_object() ? textOf(*error, "message") : error->dump();
    return Error(method + ": " + text);
  }
  auto result = answer.find("result");
  return result != answer.end() ? std::move(*result) : json::object();
}

void DevToolsConnection::watch(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  // Creates an empty entry if there is none; watching a session again keeps its queued events.
  sessions_[sessionId];
}

void DevToolsConnection::forget(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  sessions_.erase(sessionId);
}

Result<std::optional<DevToolsConnection::Event>> DevToolsConnection::nextEvent(
    const utils::CancelToken& token, const std::string& sessionId, Clock::time_point until) {
  auto wake = token.onCancel([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  if (auto deadline = token.deadline()) until = std::min(until, *deadline);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked up again on each round, since forget() may have erased the entry while the wait had
    // released mutex_.
    auto session = sessions_.find(sessionId);
    if (session == sessions_.end()) return Error("the page is not watched");
    // Queued events go out before any failure is reported: with two events queued and then a
    // crash, three calls return the two and the crash event, and the fourth gives the error.
    if (!session->second.events.empty()) {
      Event event = std::move(session->second.events.front());
      session->second.events.pop_front();
      return std::optional(std::move(event));
    }
    if (session->second.gone) return Error(*session->second.gone);
    if (auto e = brokenLocked()) return *e;
    if (token.isCancelled()) return cancelError(token);
    // Checked after the queue, so an `until` already past works as a poll: a queued event or
    // nothing, without waiting.
    if (Clock::now() >= until) return std::optional<Event>();
    if (until == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, until);
    }
  }
}

}  // namespace ombrix::browser
