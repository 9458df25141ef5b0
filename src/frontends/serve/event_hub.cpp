#include "frontends/serve/event_hub.h"

#include <algorithm>

namespace ombrix::serve {

namespace {

// A reader that stopped reading is dropped rather than let its queue grow without end.
constexpr std::size_t kMaxQueuedFrames = 1000;

}  // namespace

std::vector<std::string> EventSubscription::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return closed_ || !frames_.empty(); });
  std::vector<std::string> out;
  if (closed_) return out;
  out.assign(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
  frames_.clear();
  return out;
}

bool EventSubscription::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventSubscription::push(const std::string& frame) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (frames_.size() >= kMaxQueuedFrames) {
      closed_ = true;
      frames_.clear();
    } else {
      frames_.push_back(frame);
    }
  }
  ready_.notify_all();
}

void EventSubscription::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::shared_ptr<EventSubscription> EventHub::subscribe() {
  std::lock_guard lock(mutex_);
  subscribers_.remove_if([](const auto& s) { return s->closed(); });
  if (closed_) return nullptr;
  auto subscription = std::make_shared<EventSubscription>();
  if (!subscribers_.empty() && subscribers_.size() >= maxSubscribers_) {
    subscribers_.front()->close();
    subscribers_.pop_front();
  }
  subscribers_.push_back(subscription);
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<EventSubscription>& subscription) {
  subscription->close();
  std::lock_guard lock(mutex_);
  subscribers_.remove(subscription);
}

void EventHub::broadcast(const std::string& event, const nlohmann::json& payload) {
  std::string text = frame(event, payload);
  std::lock_guard lock(mutex_);
  for (const auto& s : subscribers_) s->push(text);
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& s : subscribers_) s->close();
  subscribers_.clear();
}

std::string EventHub::frame(const std::string& event, const nlohmann::json& payload) {
  // A line break in the name would end the field early; the payload is one line of JSON
  // (line breaks inside texts are escaped), with invalid UTF-8 replaced, not thrown on.
  std::string name = event;
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return "event: " + name + "\ndata: " +
         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

}  // namespace ombrix::serve
