#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/notify_settings.h"
#include "core/notify/notice.h"
#include "core/notify/notification_sink.h"
#include "core/notify/once_per_period.h"

namespace ombrix::notify {

// Tells every configured message channel (channels()) of the events [notify] events
// names, one notice at a time, on a thread of its own: a slow or dead service never
// holds up a recording. A failed delivery is logged at most once per channel and
// period, without the settings' secrets; the notice is not sent again.
class MessageSender final : public NotificationSink {
 public:
  struct Options {
    std::chrono::milliseconds timeout{10000};  // each delivery
    std::size_t maxQueued = 64;                // beyond this, notices are dropped
    std::chrono::steady_clock::duration failureLogPeriod = std::chrono::hours(1);
    // sendOnce: a notice that keeps coming (low disk at every check, each pause) goes
    // out once per key and this period.
    std::chrono::steady_clock::duration repeatPeriod = std::chrono::hours(1);
  };

  // What one channel made of a notice.
  struct Outcome {
    std::string channel;
    std::string error;  // empty: the service took it
  };

  // `settings` gives the [notify] settings as they are now; called on the sender's
  // thread (and by sendNow on its caller's), once per notice.
  explicit MessageSender(std::function<config::NotifySettings()> settings);
  MessageSender(std::function<config::NotifySettings()> settings, Options options);
  // Abandons the delivery under way and drops what is queued.
  ~MessageSender() override;
  MessageSender(const MessageSender&) = delete;
  MessageSender& operator=(const MessageSender&) = delete;

  // A recording began or ended. Returns at once.
  void notify(const RecordingEvent& event) override;
  // Queues the notice; the thread starts with the first one. Returns at once.
  void send(Notice notice);
  // The same, unless a notice with `key` was sent within the repeat period.
  void sendOnce(const std::string& key, Notice notice);

  // Delivers `notice` to every configured channel now, on the calling thread, whatever
  // `events` says (the settings tab's test message). Nothing is logged but a summary.
  [[nodiscard]] std::vector<Outcome> sendNow(const Notice& notice);

 private:
  void run();
  std::vector<Outcome> deliver(const config::NotifySettings& settings, const Notice& notice);
  void logFailure(const Outcome& outcome);

  const std::function<config::NotifySettings()> settings_;
  const Options options_;
  OncePerPeriod failureLog_;
  OncePerPeriod repeats_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Notice> queue_;  // guarded by mutex_
  bool stopping_ = false;     // guarded by mutex_
  bool dropLogged_ = false;   // guarded by mutex_
  std::thread thread_;        // started under mutex_; joined by the destructor
};

// `text` with every secret of `settings` that occurs in it replaced by its masked form.
[[nodiscard]] std::string withoutSecrets(std::string text, const config::NotifySettings& settings);

}  // namespace ombrix::notify
