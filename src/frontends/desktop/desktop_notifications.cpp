#include "frontends/desktop/desktop_notifications.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "frontends/desktop/gobject_ptr.h"

namespace ombrix::desktop {

namespace {

// One event on its way to the main context.
struct Pending {
  std::shared_ptr<DesktopNotifications> sink;
  notify::RecordingEvent event;
};

std::string sizeText(std::uintmax_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::string durationText(std::int64_t seconds) {
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

std::shared_ptr<DesktopNotifications> DesktopNotifications::create() {
  // Not unique: a second program instance must not hand its work to the first.
  GApplication* application = g_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
  bool registered = false;
  // Without a session bus GLib would "autolaunch" one (a daemon outliving the program);
  // then there is simply no one to show notifications.
  GError* raw = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr addressError(raw);
  raw = nullptr;
  if (!address || std::string(address.get()).rfind("autolaunch:", 0) == 0) {
    OLOG("⚠️ 桌面通知不可用: 没有会话总线");
  } else if (!g_application_register(application, nullptr, &raw)) {
    GErrorPtr error(raw);
    OLOG("⚠️ 桌面通知不可用: {}", error ? error->message : "unknown");
  } else {
    registered = true;
  }
  return std::shared_ptr<DesktopNotifications>(new DesktopNotifications(application, registered));
}

DesktopNotifications::~DesktopNotifications() { g_object_unref(application_); }

std::string DesktopNotifications::title(const notify::RecordingEvent& event) {
  return event.kind == notify::RecordingEvent::Kind::kStarted ? "开始录制: " + event.anchor
                                                              : "录制结束: " + event.anchor;
}

std::string DesktopNotifications::body(const notify::RecordingEvent& event) {
  if (event.kind == notify::RecordingEvent::Kind::kStarted) return event.file;
  return fmt::format("{}\n时长 {}，{}", event.file, durationText(event.durationSeconds), sizeText(event.bytes));
}

void DesktopNotifications::notify(const notify::RecordingEvent& event) {
  auto* pending = new Pending{shared_from_this(), event};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        p->sink->show(p->event);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void DesktopNotifications::show(const notify::RecordingEvent& event) {
  if (!registered_) return;
  GObjectPtr<GNotification> notification(g_notification_new(title(event).c_str()));
  g_notification_set_body(notification.get(), body(event).c_str());
  // One notification per streamer: the end replaces the start.
  const std::string id = "recording-" + event.streamerId;
  g_application_send_notification(application_, id.c_str(), notification.get());
}

}  // namespace ombrix::desktop
