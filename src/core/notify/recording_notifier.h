#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/notify/notification_sink.h"

namespace ombrix::notify {

// Hands each recording event to every sink registered: the webhook from the start, the
// desktop's notifications while the window runs. Every method may be called from any
// thread; the sinks are called without the lock held.
class RecordingNotifier {
 public:
  void add(std::shared_ptr<NotificationSink> sink);
  void remove(const std::shared_ptr<NotificationSink>& sink);
  void publish(const RecordingEvent& event);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<NotificationSink>> sinks_;  // guarded by mutex_
};

}  // namespace ombrix::notify
