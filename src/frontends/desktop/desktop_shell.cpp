/*
 * Lets the application reach the window from worker threads by posting GTK work through the shared
 * ViewLink. Calls that need an answer wait on a Completion's future, which also resolves when the
 * window closes first; events are sent without waiting.
 */
#include "frontends/desktop/desktop_shell.h"

#include <gtk/gtk.h>

#include "core/utils/web_link.h"
#include "frontends/desktop/completion.h"
#include "frontends/desktop/folder_dialog.h"
#include "frontends/desktop/gobject_ptr.h"
#include "frontends/desktop/page_calls.h"

namespace ombrix::desktop {

namespace {

const char* const kWindowClosed = "窗口已关闭";

Status showUri(GtkWindow* window, const std::string& url) {
  // GLib allocates the error only on failure; the GErrorPtr made after the call then frees it.
  GError* raw = nullptr;
  gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &raw);
  GErrorPtr error(raw);
  if (error) return Error(std::string("打开链接失败: ") + error->message);
  return std::nullopt;
}

}  // namespace

DesktopShell::DesktopShell(std::shared_ptr<ViewLink> link, std::function<std::string(const std::string&)> mediaUrl)
    : link_(std::move(link)), mediaUrl_(std::move(mediaUrl)) {}

void DesktopShell::emit(const std::string& event, const nlohmann::json& payload) {
  // By default dump throws on invalid UTF-8; replacing the bad bytes still delivers the event.
  sendEvent(*link_, event,
            payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status DesktopShell::openUrl(const std::string& url) {
  if (auto refused = utils::requireWebLink(url)) return refused;
  // Waiting here for a queued task would block the very thread that has to run it.
  if (onMainThread()) {
    if (link_->window() == nullptr) return Error(kWindowClosed);
    return showUri(link_->window(), url);
  }
  // The fallback is what the caller gets if the task is dropped before it runs.
  auto done = std::make_shared<Completion<Status>>(Error(kWindowClosed));
  auto answer = done->future();
  if (!link_->post([done, url](GtkWindow* window, WebKitWebView*) { done->set(showUri(window, url)); })) {
    return Error(kWindowClosed);
  }
  done.reset();  // the queued task holds the only reference now; dropping it answers
  return answer.get();
}

Result<std::string> DesktopShell::selectDirectory(const std::string& title,
                                                  const std::string& startFolder) {
  if (onMainThread()) return Error("选择目录不能在界面线程上等待");
  auto done = std::make_shared<Completion<Result<std::string>>>(Error(kWindowClosed));
  auto answer = done->future();
  // The task only opens the dialog and passes `done` on; the answer comes through it later.
  bool queued = link_->post([done, title, startFolder](GtkWindow* window, WebKitWebView*) {
    showFolderDialog(window, title, startFolder, done);
  });
  if (!queued) return Error(kWindowClosed);
  // Keeping this reference would hold the Completion alive, and get() would never return if the
  // task were dropped.
  done.reset();
  return answer.get();
}

std::string DesktopShell::mediaUrl(const std::string& recordingId) const {
  return mediaUrl_(recordingId);
}

}  // namespace ombrix::desktop
