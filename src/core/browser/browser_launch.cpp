#include "core/browser/browser_launch.h"

#include <chrono>

#include "core/log/logger.h"
#include "platform/privileges.h"

namespace ombrix::browser {

namespace {

// How long a browser may take to answer its first command before the start counts as
// failed. Chrome answers within a second or two; a sandbox that cannot start usually
// ends Chrome at once, which ends the wait earlier.
constexpr auto kFirstAnswerLimit = std::chrono::seconds(30);

constexpr const char* kNoSandbox = "no-sandbox";

}  // namespace

StartOnce startOnce(const std::string& executable, const utils::CancelToken& token) {
  return [executable, token](const SwitchSet& switches) -> Result<std::unique_ptr<BrowserProcess>> {
    auto browser = BrowserProcess::launch(executable, switches);
    if (!browser.ok()) return browser.error();
    auto answer = browser.value()->client().call(token.childWithTimeout(kFirstAnswerLimit),
                                                 "Browser.getVersion");
    if (!answer.ok()) return Error::wrap("the browser gave no answer", answer.error());
    return std::move(browser).value();
  };
}

Result<std::unique_ptr<BrowserProcess>> launchBrowser(const std::string& executable,
                                                      SwitchSet switches,
                                                      const utils::CancelToken& token) {
  return launchBrowser(std::move(switches), platform::runningAsRoot(), token,
                       startOnce(executable, token));
}

Result<std::unique_ptr<BrowserProcess>> launchBrowser(SwitchSet switches, bool runningAsRoot,
                                                      const utils::CancelToken& token,
                                                      const StartOnce& start) {
  if (runningAsRoot) {
    OLOG("⚠️ 以 root 身份运行，浏览器不使用沙箱启动 (--no-sandbox)");
    switches.set(kNoSandbox);
    return start(switches);
  }
  switches.remove(kNoSandbox);
  auto sandboxed = start(switches);
  if (sandboxed.ok()) return sandboxed;
  if (token.isCancelled()) return cancelError(token);
  OLOG("⚠️ 浏览器在沙箱中启动失败 ({})，改为不使用沙箱重新启动 (--no-sandbox)",
       sandboxed.error().message());
  switches.set(kNoSandbox);
  return start(switches);
}

}  // namespace ombrix::browser
