#include "frontends/app_window/app_window.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "frontends/serve/serve_mode.h"
#include "platform/chrome_locator.h"
#include "platform/process.h"

namespace ombrix::app_window {
namespace {

// The browser window beside the server: started once the page has an address, watched
// until the user closes it, ended when serving ends first.
class BrowserWindow : public serve::ServeCompanion {
 public:
  void serving(const std::string& url, std::function<void()> requestStop) override {
    auto settings = config::current();
    auto browser = platform::findChrome(settings->network.chromePath, platform::chromeCandidates());
    if (!browser) {
      failure_ = Error("找不到 Edge 或 Chrome 浏览器，无法打开窗口；请安装其一，或在设置中填写浏览器路径");
      requestStop();
      return;
    }
    // A profile of its own: the window is a browser process of its own, which ends when
    // its window closes, whatever other windows of that browser are open.
    std::string profile = utils::joinPath(utils::joinPath(utils::GetAppDir(), "data"), "window-profile");
    platform::SpawnOptions options;
    options.argv = {*browser, "--app=" + url, "--user-data-dir=" + profile, "--no-first-run",
                    "--no-default-browser-check", "--disable-sync", "--window-size=1024,768"};
    options.stdoutTo = platform::Output::kNull;
    options.stderrTo = platform::Output::kNull;
    auto process = platform::ChildProcess::spawn(options);
    if (!process) {
      failure_ = Error::wrap("无法启动浏览器窗口 " + *browser, process.error());
      requestStop();
      return;
    }
    OLOG("🪟 窗口: {} (pid {})", *browser, process->pid());
    process_.emplace(std::move(process).value());
    watcher_ = std::thread([this, requestStop = std::move(requestStop)] {
      while (!process_->waitForExit(std::chrono::hours(1))) {
      }
      if (!stopping_.load()) {
        OLOG("窗口已关闭");
        requestStop();
      }
    });
  }

  void stopping() override {
    stopping_ = true;
    if (process_) process_->kill();
    if (watcher_.joinable()) watcher_.join();
    if (process_) (void)process_->wait();
  }

  [[nodiscard]] Status failure() const { return failure_; }

 private:
  std::optional<platform::ChildProcess> process_;
  std::thread watcher_;
  std::atomic<bool> stopping_{false};
  Status failure_;
};

}  // namespace

Status runAppWindow(App& app, const AppWindowOptions& options) {
  BrowserWindow window;
  serve::ServeOptions serveOptions;
  serveOptions.start = options.startDetection;
  // Any free port on loopback: only this machine's browser window is to reach it.
  serveOptions.listen = serve::ListenAddress{"127.0.0.1", 0};
  serveOptions.companion = &window;
  if (auto error = serve::runServe(app, serveOptions)) return error;
  return window.failure();
}

}  // namespace ombrix::app_window
