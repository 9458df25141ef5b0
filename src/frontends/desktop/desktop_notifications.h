#pragma once

#include <memory>
#include <string>

#include "core/notify/notification_sink.h"

typedef struct _GApplication GApplication;

namespace ombrix::desktop {

// Recording events as desktop notifications (GNotification, shown by the session's
// notification service over D-Bus). Created on the main thread; notify() may be called
// from any thread and hands the work to the main context, where GApplication lives.
// Without a session bus nothing is shown, and nothing fails.
class DesktopNotifications final : public notify::NotificationSink,
                                   public std::enable_shared_from_this<DesktopNotifications> {
 public:
  // The application id the notifications are sent under.
  static constexpr const char* kApplicationId = "app.ombrix.Recorder";

  // Registers the application with the session bus when there is one (one log line
  // when not: then nothing is shown).
  [[nodiscard]] static std::shared_ptr<DesktopNotifications> create();
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void notify(const notify::RecordingEvent& event) override;

  // The title and body shown for an event.
  [[nodiscard]] static std::string title(const notify::RecordingEvent& event);
  [[nodiscard]] static std::string body(const notify::RecordingEvent& event);

 private:
  DesktopNotifications(GApplication* application, bool registered)
      : application_(application), registered_(registered) {}
  void show(const notify::RecordingEvent& event);  // on the main thread

  GApplication* application_;  // owned
  const bool registered_;      // on the session bus: notifications can be sent
};

}  // namespace ombrix::desktop
