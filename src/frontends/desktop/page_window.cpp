/*
 * Builds the GTK window and the WebKit view inside it, and decides where that view may navigate.
 * createPageWindow paints the background on both widgets, connects the signal handlers and returns
 * borrowed pointers to a window it has not shown. From then on control comes through GTK's main
 * loop: decidePolicy rules on navigations, and the destroy handler runs the caller's callback.
 * That callback sits in a heap copy owned by the signal connection, so the caller need not keep
 * its own copy alive.
 */
#include "frontends/desktop/page_window.h"

#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/log/logger.h"
#include "frontends/desktop/gobject_ptr.h"
#include "frontends/desktop/page_scheme.h"

namespace ombrix::desktop {

namespace {

const char* const kWindowName = "ombrix-main";

// The window is not translucent, so the colour is painted opaque whatever its alpha.
void paintWindowBackground(GtkWidget* window, const Rgba& colour) {
  gtk_widget_set_name(window, kWindowName);
  std::string css = fmt::format("#{} {{ background-color: rgb({}, {}, {}); }}", kWindowName,
                                colour.r, colour.g, colour.b);
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  // The style context takes its own reference, so the provider survives the local pointer. It
  // styles this one widget and not its children, which is why the view gets its colour separately.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void paintViewBackground(WebKitWebView* view, const Rgba& colour) {
  // GDK wants channels from 0 to 1: 51 becomes 0.2 and 255 becomes 1.
  GdkRGBA rgba{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
}

// Only the embedded page may be shown: the bridge must never be offered to a remote page.
// A link meant for a new window (the page's target _blank) opens in the user's browser.
gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // FALSE leaves the other decisions, such as those on responses, to WebKit's default; TRUE
    // below means the decision was settled here.
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null URI becomes an empty view, which has no http prefix, so uri is non-null wherever it is
  // opened below.
  std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (isPageUri(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Whatever was not accepted above is refused in the view first; a new-window http link then goes
  // to the desktop, while a same-window one is just logged.
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      (target.starts_with("https://") || target.starts_with("http://"))) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GError* raw = nullptr;
    gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri,
                           GDK_CURRENT_TIME, &raw);
    GErrorPtr error(raw);
    if (error) OLOG("❌ 打开链接失败: {}", error->message);
    return TRUE;
  }
  OLOG("⚠️ 已阻止页面跳转: {}", target);
  return TRUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  OLOG("❌ 页面进程已退出 (reason {})", static_cast<int>(reason));
}

void runDestroyed(GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

void freeDestroyed(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

PageWindow createPageWindow(const WindowOptions& options, WebKitWebContext* context,
                            WebKitUserContentManager* manager, std::function<void()> onDestroyed) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  paintWindowBackground(window, options.background);

  // Both properties are construct-only, so the view cannot be created first and given its context
  // or manager afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  paintViewBackground(view, options.background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect_data(window, "destroy", G_CALLBACK(runDestroyed),
                        new std::function<void()>(std::move(onDestroyed)), freeDestroyed,
                        GConnectFlags(0));
  return {GTK_WINDOW(window), view};
}

}  // namespace ombrix::desktop
