#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/notify/notification_sink.h"
#include "core/notify/once_per_period.h"

namespace ombrix::notify {

// POSTs each event as JSON to the webhook address, one at a time, on a thread of its
// own, so that a slow or dead receiver never holds up a recording. A failed delivery
// (no answer within the time limit, a status other than 2xx) is logged at most once per
// streamer and period; the event is not sent again.
class WebhookSender final : public NotificationSink {
 public:
  struct Options {
    std::chrono::milliseconds timeout{10000};  // the whole exchange
    std::size_t maxQueued = 64;                // beyond this, events are dropped
    std::chrono::steady_clock::duration failureLogPeriod = std::chrono::hours(1);
  };

  // `address` gives the address to use for an event (the [notify] setting as it is
  // now); empty: the event is not sent. Addresses other than http and https are refused.
  explicit WebhookSender(std::function<std::string()> address);
  WebhookSender(std::function<std::string()> address, Options options);
  // Abandons the delivery under way and drops what is queued.
  ~WebhookSender() override;
  WebhookSender(const WebhookSender&) = delete;
  WebhookSender& operator=(const WebhookSender&) = delete;

  // Queues the event; the thread starts with the first one.
  void notify(const RecordingEvent& event) override;

 private:
  struct Delivery {
    std::string url;
    std::string streamerId;
    std::string streamer;
    std::string body;
  };

  void run();
  void deliver(const Delivery& delivery);
  void logFailure(const Delivery& delivery, const std::string& why);

  const std::function<std::string()> address_;
  const Options options_;
  OncePerPeriod failureLog_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Delivery> queue_;  // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  bool dropLogged_ = false;     // guarded by mutex_
  std::thread thread_;          // started under mutex_; joined by the destructor
};

// Whether `url` is an http or https address (letter case aside) with something after
// the scheme.
[[nodiscard]] bool isWebhookAddress(const std::string& url);

}  // namespace ombrix::notify
