#include "core/browser/browser_process.h"

#include "core/log/logger.h"
#include "platform/process_tree.h"

namespace ombrix::browser {

namespace {

// The descriptors Chrome's --remote-debugging-pipe uses: it reads commands from 3 and
// writes answers and events to 4.
constexpr int kBrowserReadsFd = 3;
constexpr int kBrowserWritesFd = 4;

// The polite close of a browser its owner forgot to end.
constexpr auto kGraceDefault = std::chrono::milliseconds(1000);

}  // namespace

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::launch(const std::string& executable,
                                                               SwitchSet switches) {
  auto profile = TempProfile::create();
  if (!profile.ok()) return profile.error();
  switches.set("user-data-dir", profile->path());
  switches.set("remote-debugging-pipe");

  platform::SpawnOptions options;
  options.argv.push_back(executable);
  for (std::string& arg : switches.arguments()) options.argv.push_back(std::move(arg));
  // Chrome's own diagnostics (D-Bus, GPU) are noise here; what matters reaches us as
  // DevTools errors or a closed pipe.
  options.stdoutTo = platform::Output::kNull;
  options.stderrTo = platform::Output::kNull;
  options.extraPipes = {{kBrowserReadsFd, platform::ExtraPipe::Direction::kChildReads},
                        {kBrowserWritesFd, platform::ExtraPipe::Direction::kChildWrites}};
  auto process = platform::ChildProcess::spawn(options);
  if (!process.ok()) return process.error();
  platform::PipeEnd toBrowser = process->takeExtraPipe(0);
  platform::PipeEnd fromBrowser = process->takeExtraPipe(1);
  OLOG("🌐 启动浏览器: {} (pid {}, 配置目录 {})", executable, process->pid(), profile->path());
  return std::unique_ptr<BrowserProcess>(new BrowserProcess(
      std::move(process).value(), std::move(profile).value(), std::move(toBrowser),
      std::move(fromBrowser)));
}

BrowserProcess::BrowserProcess(platform::ChildProcess process, TempProfile profile,
                               platform::PipeEnd toBrowser, platform::PipeEnd fromBrowser)
    : process_(std::move(process)),
      profile_(std::move(profile)),
      channel_(std::move(toBrowser), std::move(fromBrowser)),
      client_(channel_) {}

BrowserProcess::~BrowserProcess() { end(kGraceDefault); }

void BrowserProcess::kill() {
  if (process_.exitStatus()) return;  // reaped: its pid may be another's now
  // Found through their parents before the kill makes orphans of them (see end()).
  std::vector<int> helpers = platform::descendantsOutsideGroup(process_.pid());
  process_.kill();
  platform::killProcesses(helpers);
}

void BrowserProcess::end(std::chrono::milliseconds grace) {
  if (ended_) return;
  ended_ = true;
  // A polite close first, so the browser can shut its helpers down itself; it is not
  // waited for beyond `grace` (a hung browser is killed all the same).
  if (!process_.exitStatus() && !client_.notify("Browser.close").has_value()) {
    (void)process_.waitForExit(grace);
  }
  // Helpers that left the browser's process group are found through their parents,
  // before the kill makes orphans of them; being outside the group, they are still
  // alive (their ids not reused) when they are killed after it.
  std::vector<int> helpers = platform::descendantsOutsideGroup(process_.pid());
  // Always the whole group: helpers that outlive a closed browser go too. The leader is
  // reaped only after the kill, so its group id cannot have been reused yet.
  process_.killAndWait();
  platform::killProcesses(helpers);
  profile_.remove();
}

}  // namespace ombrix::browser
