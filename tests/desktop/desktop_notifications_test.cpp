// Desktop notifications through GIO, received by a notification service of the test's
// own on a private session bus (the suite runs under dbus-run-session).
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontends/desktop/desktop_notifications.h"

namespace ombrix::desktop {
namespace {

using namespace std::chrono_literals;

// The interface the fake service offers on the bus. GDBus checks incoming calls against these
// signatures. Notify has its summary and body as the fourth and fifth arguments, which call()
// reads at indexes 3 and 4.
const char* const kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

struct Shown {
  std::string summary;
  std::string body;
};

// The session's notification service: keeps what it is asked to show. Runs on the main
// context, on a connection of its own.
class NotificationService {
 public:
  // Each step depends on the one before: find the bus, connect, register the object, then claim
  // the name. Failing to connect or to get a reply for the name throws, which fails the test.
  NotificationService() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) throw std::runtime_error(error->message);
    // A private connection, not GIO's shared one, so the notifications really travel over the bus.
    // The message bus flag makes GDBus say hello to the bus, without which no name could be
    // requested.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection_ == nullptr) throw std::runtime_error(error->message);
    node_ = g_dbus_node_info_new_for_xml(kInterface, &error);
    static const GDBusInterfaceVTable vtable = {&NotificationService::call, nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that finds the name also finds the
    // object. The calls get this pointer, so the service must stay where it was built.
    g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node_->interfaces[0],
                                      &vtable, this, nullptr, &error);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) throw std::runtime_error(error->message);
    g_variant_unref(reply);
  }
  ~NotificationService() {
    g_dbus_node_info_unref(node_);
    g_object_unref(connection_);
  }

  // Runs the main context until `n` notifications arrived; the bound is a safety net.
  bool waitFor(std::size_t n) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (shown.size() < n && std::chrono::steady_clock::now() < until) {
      // Does not block, so the deadline is looked at even when nothing arrives. Calls are
      // dispatched on the main context, so call() adds to shown on this same thread and no lock is
      // needed.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(5ms);
    }
    return shown.size() >= n;
  }

  std::vector<Shown> shown;

 private:
  // Handles every method of the interface. Each branch answers the invocation once; without an
  // answer the caller would wait until its call timed out.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<NotificationService*>(self);
    const std::string name = method;
    if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // The ampersand borrows the text from parameters without a copy. Shown copies it before the
      // invocation, which owns the parameters, is finished.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      service->shown.push_back({summary, body});
      // The new count serves as the notification's id: 1 for the first, 2 for the second, and so
      // never 0.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint>(service->shown.size())));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "ombrix", "1", "1.2"));
    } else {
      // CloseNotification has no output, so its answer is empty.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
};

// The numbers are picked for the text they give: 3725 s is 1 h 2 min 5 s, shown as 1:02:05, and
// 1572864 bytes is 1.5 times 1024 * 1024, shown as 1.5 MB.
notify::RecordingEvent event(notify::RecordingEvent::Kind kind) {
  notify::RecordingEvent e;
  e.kind = kind;
  e.streamerId = "20250101000001";
  e.anchor = "夜间电台";
  e.file = "/rec/夜间电台/夜间电台_2025-03-07_21-05-09.mp4";
  e.durationSeconds = 3725;
  e.bytes = 3 * 1024 * 1024 / 2;
  return e;
}

TEST(DesktopNotifications, StartAndEndOfARecordingReachTheNotificationService) {
  // Checked before the service is made, so a run without a session bus stops with a hint on how to
  // start it.
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  // The service owns its name before the sink is created, so the first notification already has a
  // receiver.
  NotificationService service;
  auto sink = DesktopNotifications::create();
  // From another thread, as the detector's workers call it.
  std::thread worker([&] {
    sink->notify(event(notify::RecordingEvent::Kind::kStarted));
    sink->notify(event(notify::RecordingEvent::Kind::kFinished));
  });
  // The main context does not run until waitFor, so nothing answers before this join. notify()
  // must therefore return without waiting for the service's reply.
  worker.join();
  ASSERT_TRUE(service.waitFor(2));
  EXPECT_EQ(service.shown[0].summary, "开始录制: 夜间电台");
  EXPECT_EQ(service.shown[0].body, "/rec/夜间电台/夜间电台_2025-03-07_21-05-09.mp4");
  EXPECT_EQ(service.shown[1].summary, "录制结束: 夜间电台");
  // A finished recording adds a second line with its length and size; the start shows the file
  // alone.
  EXPECT_EQ(service.shown[1].body, "/rec/夜间电台/夜间电台_2025-03-07_21-05-09.mp4\n时长 1:02:05，1.5 MB");
}

}  // namespace
}  // namespace ombrix::desktop
