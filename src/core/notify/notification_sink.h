#pragma once

#include "core/notify/recording_event.h"

namespace ombrix::notify {

// Something that tells the user about recordings: the desktop's notifications, the
// webhook. Called from the detector's threads; an implementation returns at once
// (slow work goes to a thread or loop of its own) and never throws.
class NotificationSink {
 public:
  virtual ~NotificationSink() = default;
  virtual void notify(const RecordingEvent& event) = 0;
};

}  // namespace ombrix::notify
