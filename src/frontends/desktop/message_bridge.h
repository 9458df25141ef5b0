#pragma once

#include <future>
#include <memory>

#include "core/error.h"
#include "frontends/desktop/gobject_ptr.h"
#include "frontends/desktop/view_link.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;

namespace ombrix {
class App;
}

namespace ombrix::desktop {

class ThreadGroup;

// Carries the page's calls to the method table. Each call runs on a worker thread of its
// own (calls overlap; a slow one never blocks the window) and its answer goes back to the
// page on the main thread. Calls that arrive while App::startup still runs wait for it,
// so the page's first GetStreamers sees the loaded list. Main thread, except where said.
class MessageBridge {
 public:
  MessageBridge(App& app, ThreadGroup& threads, std::shared_ptr<ViewLink> link,
                std::shared_future<void> appReady);
  ~MessageBridge();
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

  // Adds the bridge script and the message channel to the view's content manager.
  [[nodiscard]] Status install(WebKitUserContentManager* manager);

 private:
  static void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                              gpointer self);
  void receive(const std::string& text);

  App& app_;
  ThreadGroup& threads_;
  const std::shared_ptr<ViewLink> link_;
  const std::shared_future<void> appReady_;
  GObjectPtr<WebKitUserContentManager> manager_;
  gulong handlerId_ = 0;
};

}  // namespace ombrix::desktop
