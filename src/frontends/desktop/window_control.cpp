/*
 * Turns asynchronous work on the window into blocking calls for other threads. Each waiting method
 * makes a completion, posts a task through the link and sleeps on the future, while the main
 * thread runs the task and the completion is filled in there, for WebKit operations by their
 * callback. Evaluation and snapshots stop waiting after the limit; runOnWindow waits without one,
 * and close does not wait. A caller on the main thread would block the very loop that has to run
 * its task.
 */
#include "frontends/desktop/window_control.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "frontends/desktop/completion.h"
#include "frontends/desktop/gobject_ptr.h"

namespace ombrix::desktop {

namespace {

const char* const kWindowClosed = "window closed";
using TextCompletion = Completion<Result<std::string>>;

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap-held reference that evaluate passed through the C callback, so each return
  // path frees it.
  std::unique_ptr<std::shared_ptr<TextCompletion>> done(
      static_cast<std::shared_ptr<TextCompletion>*>(data));
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &raw));
  GErrorPtr error(raw);
  if (error) {
    (*done)->set(Error(error->message));
    return;
  }
  // undefined has no JSON form, so it is reported as the text null, the same as a real null.
  if (!value || jsc_value_is_undefined(value.get())) {
    (*done)->set(std::string("null"));
    return;
  }
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  (*done)->set(std::string(json ? json.get() : "null"));
}

using SnapshotCompletion = Completion<Result<bool>>;

struct SnapshotRequest {
  std::shared_ptr<SnapshotCompletion> done;
  std::string path;
};

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
  GError* raw = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  if (surface == nullptr) {
    request->done->set(Error(error ? error->message : "no snapshot"));
    return;
  }
  cairo_status_t status = cairo_surface_write_to_png(surface, request->path.c_str());
  // The finish call handed over a reference to the surface; it is released before the status is
  // examined, so both outcomes free it.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    request->done->set(Error(cairo_status_to_string(status)));
    return;
  }
  request->done->set(true);
}

template <class T>
Result<T> waitFor(std::future<Result<T>>& answer, std::chrono::seconds limit) {
  // A caller that times out leaves, but the completion is shared, so a late callback still has a
  // valid object to set.
  if (answer.wait_for(limit) != std::future_status::ready) return Error("no answer from the window");
  return answer.get();
}

}  // namespace

Result<std::string> WindowControl::evaluate(const std::string& body) const {
  auto done = std::make_shared<TextCompletion>(Error(kWindowClosed));
  auto answer = done->future();
  bool queued = link_->post([done, body](GtkWindow*, WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, onEvaluated,
                                                   new std::shared_ptr<TextCompletion>(done));
  });
  if (!queued) return Error(kWindowClosed);
  // Drops this thread's reference so that the task, and then the WebKit callback, alone keep the
  // completion alive; the waiting caller must not prolong its life when a task is discarded.
  done.reset();
  return waitFor(answer, kAnswerLimit);
}

Status WindowControl::snapshot(const std::string& pngPath) const {
  auto done = std::make_shared<SnapshotCompletion>(Error(kWindowClosed));
  auto answer = done->future();
  bool queued = link_->post([done, pngPath](GtkWindow*, WebKitWebView* view) {
    // The web view's own rendering: reading the X window instead can show a frame that
    // WebKit has not presented yet.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, onSnapshot, new SnapshotRequest{done, pngPath});
  });
  if (!queued) return Error(kWindowClosed);
  done.reset();
  auto saved = waitFor(answer, kAnswerLimit);
  if (!saved) return saved.error();
  return std::nullopt;
}

bool WindowControl::runOnWindow(std::function<void(GtkWindow* window)> work) const {
  auto done = std::make_shared<Completion<bool>>(false);
  auto answer = done->future();
  bool queued = link_->post([done, work = std::move(work)](GtkWindow* window, WebKitWebView*) {
    work(window);
    done->set(true);
  });
  if (!queued) return false;
  done.reset();
  return answer.get();
}

void WindowControl::close() const {
  (void)link_->post([](GtkWindow* window, WebKitWebView*) { gtk_window_close(window); });
}

}  // namespace ombrix::desktop
