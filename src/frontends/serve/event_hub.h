#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::serve {

// One page's event stream: the frames broadcast since it subscribed, waiting to be sent.
class EventSubscription {
 public:
  // Waits up to `timeout` for frames and takes them (none on time-out or once closed).
  [[nodiscard]] std::vector<std::string> take(std::chrono::milliseconds timeout);
  [[nodiscard]] bool closed() const;

 private:
  friend class EventHub;
  void push(const std::string& frame);
  void close();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> frames_;  // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
};

// The event side of the bridge over HTTP: each event becomes one Server-Sent Events
// frame for the subscribers connected at that moment; nothing is kept for later ones.
// Every method may be called from any thread (events come from the detector's threads).
class EventHub {
 public:
  explicit EventHub(std::size_t maxSubscribers) : maxSubscribers_(maxSubscribers) {}

  // A new subscription; nullptr once closed. At most `maxSubscribers` are open (each
  // holds a connection thread of the server): a new one ends the oldest, so that a page
  // that stopped reading, or a reader that never reads, cannot keep a new page out.
  [[nodiscard]] std::shared_ptr<EventSubscription> subscribe();
  void unsubscribe(const std::shared_ptr<EventSubscription>& subscription);

  // Sends `payload` as event `event` to every current subscriber. Never throws.
  void broadcast(const std::string& event, const nlohmann::json& payload);

  // Ends every stream and refuses new ones (server shutdown).
  void close();

  // "event: NAME\ndata: JSON\n\n".
  [[nodiscard]] static std::string frame(const std::string& event, const nlohmann::json& payload);

 private:
  const std::size_t maxSubscribers_;
  std::mutex mutex_;
  std::list<std::shared_ptr<EventSubscription>> subscribers_;  // guarded by mutex_; oldest first
  bool closed_ = false;                                        // guarded by mutex_
};

}  // namespace ombrix::serve
