#include "frontends/desktop/desktop_window.h"

#include <future>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "frontends/desktop/desktop_notifications.h"
#include "frontends/desktop/desktop_shell.h"
#include "frontends/desktop/gobject_ptr.h"
#include "frontends/desktop/message_bridge.h"
#include "frontends/desktop/page_scheme.h"
#include "frontends/desktop/page_window.h"
#include "frontends/desktop/stop_signal_watch.h"
#include "frontends/desktop/thread_group.h"
#include "frontends/desktop/view_link.h"
#include "frontends/desktop/window_media_server.h"

namespace ombrix::desktop {

namespace {

Error displayError() {
  const char* display = g_getenv("DISPLAY");
  std::string name = display != nullptr ? display : "";
  return Error("无法启动窗口: cannot open display" + (name.empty() ? "" : " " + name));
}

// Sets the promise when App::startup returns or throws, so waiting calls always go on.
class StartupSignal {
 public:
  explicit StartupSignal(std::promise<void>& started) : started_(started) {}
  ~StartupSignal() { started_.set_value(); }
  StartupSignal(const StartupSignal&) = delete;
  StartupSignal& operator=(const StartupSignal&) = delete;

 private:
  std::promise<void>& started_;
};

// After the main loop ended: keeps serving the main context (queued tasks, a dialog's
// teardown) until every worker finished, then joins them and drops what is still queued.
void finishWorkers(ThreadGroup& threads) {
  while (threads.running() > 0) g_main_context_iteration(nullptr, TRUE);
  threads.joinAll();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

Status runWindow(App& app, const WindowOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return displayError();

  // The recordings for the page's player; stopped once the window and its workers are gone.
  auto media = WindowMediaServer::start(app, pageOriginForFetch());
  if (!media) return media.error();

  auto link = ViewLink::create();
  // Start-up and page calls; all joined by finishWorkers before anything here goes.
  ThreadGroup threads([] { g_main_context_wakeup(nullptr); });
  std::promise<void> started;
  std::shared_future<void> appReady = started.get_future().share();

  // Ephemeral: the page keeps nothing on disk. One local page: no web cache, no spare
  // web process kept warm.
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registerPageScheme(context.get());
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  MessageBridge bridge(app, threads, link, appReady);
  if (auto error = bridge.install(manager.get())) {
    started.set_value();
    return error;
  }

  PageWindow page = createPageWindow(options, context.get(), manager.get(), [link] {
    link->detach();
    gtk_main_quit();
  });
  link->attach(page.window, page.view);
  // Before any thread is started, so that no signal finds the default handling. A stop
  // signal closes the window as its close button does (a later one, while the workers
  // finish, does nothing); the App then has every ffmpeg finish its file before the
  // program ends.
  StopSignalWatch stopSignals([link](int signal) {
    if (link->window() == nullptr) return;
    OLOG("收到停止信号 ({})，正在关闭窗口", signal);
    gtk_window_close(link->window());
  });
  webkit_web_view_load_uri(page.view, std::string(kStartPage).c_str());
  gtk_widget_show_all(GTK_WIDGET(page.window));
  OLOG("✅ 窗口已创建");

  auto shell = std::make_shared<DesktopShell>(link, media.value()->urlMaker());
  // Recordings starting and ending, while the window runs.
  auto notifications = DesktopNotifications::create();
  app.notifier().add(notifications);
  bool startupRuns = threads.spawn([&app, &started, shell, start = options.startDetection] {
    StartupSignal signal(started);
    app.startup(shell);
    (void)app.startDetectionAtLaunch(start);
  });
  if (!startupRuns) started.set_value();
  if (options.onWindowReady) {
    (void)threads.spawn([hook = options.onWindowReady, control = WindowControl(link)] { hook(control); });
  }

  gtk_main();
  OLOG("窗口已关闭，等待工作线程结束");
  app.notifier().remove(notifications);
  finishWorkers(threads);
  return std::nullopt;
}

}  // namespace ombrix::desktop
