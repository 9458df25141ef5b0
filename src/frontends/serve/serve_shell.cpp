/*
 * Answers the App's shell requests without a window: events go to the hub, links to the platform's
 * browser call, and choosing a folder fails with a fixed message.
 */
#include "frontends/serve/serve_shell.h"

#include "core/log/logger.h"
#include "core/utils/web_link.h"
#include "core/log/shown.h"
#include "frontends/serve/media_route.h"
#include "platform/desktop.h"

namespace ombrix::serve {

void ServeShell::emit(const std::string& event, const nlohmann::json& payload) {
  hub_->broadcast(event, payload);
}

Status ServeShell::openUrl(const std::string& url) {
  // A refused link returns before the platform call and is not logged here.
  if (auto refused = utils::requireWebLink(url)) return refused;
  auto error = platform::openUrlInBrowser(url);
  if (error) OLOG("❌ 打开链接失败: {}", error->message());
  return error;
}

Result<std::string> ServeShell::selectDirectory(const std::string&, const std::string&) {
  return Error(kNoDialogMessage);
}

std::string ServeShell::mediaUrl(const std::string& recordingId) const {
  return std::string(kMediaPath) + recordingId + "?key=" + mediaKey_;
}

}  // namespace ombrix::serve
