#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/app/shell_context.h"
#include "frontends/desktop/view_link.h"

namespace ombrix::desktop {

// The desktop window's ShellContext. App keeps it (App::ctx) past the window's life:
// once the window is closed, events are dropped and the dialogs report an error.
// Every method may be called from any thread; the GTK work is done on the main thread.
class DesktopShell final : public ShellContext {
 public:
  // `mediaUrl` gives a recording's address for the page's player.
  DesktopShell(std::shared_ptr<ViewLink> link, std::function<std::string(const std::string&)> mediaUrl);

  void emit(const std::string& event, const nlohmann::json& payload) override;

  // Web links only (http, https); waits for GTK's answer (on the main thread: runs it
  // directly).
  [[nodiscard]] Status openUrl(const std::string& url) override;

  // Blocks the calling worker until the user answers the modal dialog. Not callable on
  // the main thread, which has to run the dialog.
  [[nodiscard]] Result<std::string> selectDirectory(const std::string& title,
                                                    const std::string& startFolder) override;

  // The recording on the window's media server (see window_media_server.h).
  [[nodiscard]] std::string mediaUrl(const std::string& recordingId) const override;

 private:
  const std::shared_ptr<ViewLink> link_;
  const std::function<std::string(const std::string&)> mediaUrl_;
};

}  // namespace ombrix::desktop
