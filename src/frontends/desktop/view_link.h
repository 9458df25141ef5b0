#pragma once

#include <functional>
#include <memory>
#include <mutex>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ombrix::desktop {

// The window and its web view as other threads see them. Shared (through shared_ptr) by
// the shell context that App keeps after the window is gone, so late events and answers
// find a closed link instead of a destroyed view.
class ViewLink {
 public:
  // Runs on the GTK main thread with the live window and view.
  using Task = std::function<void(GtkWindow* window, WebKitWebView* view)>;

  [[nodiscard]] static std::shared_ptr<ViewLink> create();

  // Main thread: the window exists / is being destroyed. After detach nothing more is
  // posted, and tasks already queued are dropped when they come up.
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();

  // Any thread, the main thread included (the task then runs on a later loop turn).
  // False, and `task` dropped, when the window is already closed.
  bool post(Task task);

  // Main thread only.
  [[nodiscard]] GtkWindow* window() const { return window_; }
  [[nodiscard]] WebKitWebView* view() const { return view_; }

 private:
  ViewLink() = default;

  std::weak_ptr<ViewLink> self_;
  std::mutex mutex_;
  bool closed_ = false;  // guarded by mutex_
  GtkWindow* window_ = nullptr;    // main thread only
  WebKitWebView* view_ = nullptr;  // main thread only
};

// Whether the caller runs on the GTK main thread (the owner of the default context).
[[nodiscard]] bool onMainThread();

}  // namespace ombrix::desktop
