#pragma once

#include <memory>
#include <string>

#include "core/app/shell_context.h"
#include "frontends/serve/event_hub.h"

namespace ombrix::serve {

// The headless front end's ShellContext. App keeps it past the server's life; by then
// the hub is closed and events are dropped. Every method may be called from any thread.
class ServeShell final : public ShellContext {
 public:
  // `mediaKey` opens the recordings the page plays (see media_route.h).
  ServeShell(std::shared_ptr<EventHub> hub, std::string mediaKey)
      : hub_(std::move(hub)), mediaKey_(std::move(mediaKey)) {}

  // A Server-Sent Events frame to every page connected now.
  void emit(const std::string& event, const nlohmann::json& payload) override;

  // Opens http(s) addresses in the default browser of the machine running Ombrix (the
  // page may be shown elsewhere, but the desktop actions act where the files are).
  [[nodiscard]] Status openUrl(const std::string& url) override;

  // There is no window to show a dialog in: always an error telling the user to type the
  // path instead.
  [[nodiscard]] Result<std::string> selectDirectory(const std::string& title,
                                                    const std::string& startFolder) override;

  // "/media/<id>?key=<media key>": a video element sends no token header.
  [[nodiscard]] std::string mediaUrl(const std::string& recordingId) const override;

 private:
  const std::shared_ptr<EventHub> hub_;
  const std::string mediaKey_;
};

// The text of selectDirectory's error.
inline constexpr const char* kNoDialogMessage = "无图形界面：请直接在设置中输入保存路径";

}  // namespace ombrix::serve
