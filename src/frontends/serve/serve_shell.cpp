#include "frontends/serve/serve_shell.h"

#include "core/log/logger.h"
#include "core/log/shown.h"
#include "platform/desktop.h"

namespace ombrix::serve {

void ServeShell::emit(const std::string& event, const nlohmann::json& payload) {
  hub_->broadcast(event, payload);
}

Status ServeShell::openUrl(const std::string& url) {
  // Only web addresses: anything else handed to xdg-open could start a local program.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    OLOG("⚠️ 已拒绝打开非网页地址: {}", log::shown(url));
    return Error("只能打开网页地址: " + url);
  }
  auto error = platform::openUrlInBrowser(url);
  if (error) OLOG("❌ 打开链接失败: {}", error->message());
  return error;
}

Result<std::string> ServeShell::selectDirectory(const std::string&, const std::string&) {
  return Error(kNoDialogMessage);
}

}  // namespace ombrix::serve
