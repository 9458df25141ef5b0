#pragma once

#include <functional>

#include "frontends/desktop/desktop_window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ombrix::desktop {

// The top-level window holding the web view. GTK owns both; they live until the window
// is closed, when `onDestroyed` runs (main thread).
struct PageWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Main thread: builds the window with `options` (size, title, background colour also
// painted by the web view, so no white flash before the page draws) and a web view on
// `context` and `manager` that may only show the embedded page. Not yet shown.
[[nodiscard]] PageWindow createPageWindow(const WindowOptions& options, WebKitWebContext* context,
                                          WebKitUserContentManager* manager,
                                          std::function<void()> onDestroyed);

}  // namespace ombrix::desktop
