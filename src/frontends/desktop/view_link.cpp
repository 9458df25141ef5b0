#include "frontends/desktop/view_link.h"

#include <glib.h>

namespace ombrix::desktop {

namespace {

struct PostedTask {
  std::shared_ptr<ViewLink> link;
  ViewLink::Task task;
};

gboolean runPostedTask(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  if (posted->link->view() != nullptr) posted->task(posted->link->window(), posted->link->view());
  return G_SOURCE_REMOVE;
}

void freePostedTask(gpointer data) { delete static_cast<PostedTask*>(data); }

}  // namespace

std::shared_ptr<ViewLink> ViewLink::create() {
  std::shared_ptr<ViewLink> link(new ViewLink());
  link->self_ = link;
  return link;
}

void ViewLink::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

void ViewLink::detach() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  window_ = nullptr;
  view_ = nullptr;
}

bool ViewLink::post(Task task) {
  // Checked and queued under the lock, so that once detach returned no task can be added
  // to a main loop that may never run again.
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  auto* posted = new PostedTask{self_.lock(), std::move(task)};
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, runPostedTask, posted, freePostedTask);
  return true;
}

bool onMainThread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace ombrix::desktop
