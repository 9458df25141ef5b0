/*
 * Keeps the shared list of sinks and passes events on, working from a copy of the list while it
 * calls them.
 */
#include "core/notify/recording_notifier.h"

#include <algorithm>

namespace ombrix::notify {

void RecordingNotifier::add(std::shared_ptr<NotificationSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void RecordingNotifier::remove(const std::shared_ptr<NotificationSink>& sink) {
  std::lock_guard lock(mutex_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void RecordingNotifier::publish(const RecordingEvent& event) {
  std::vector<std::shared_ptr<NotificationSink>> sinks;
  {
    // The copy shares ownership, so a sink removed meanwhile stays alive and may still get this
    // event.
    std::lock_guard lock(mutex_);
    sinks = sinks_;
  }
  for (const auto& sink : sinks) sink->notify(event);
}

}  // namespace ombrix::notify
