#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/browser/devtools_channel.h"
#include "core/browser/devtools_client.h"
#include "core/browser/switches.h"
#include "core/browser/temp_profile.h"
#include "core/error.h"
#include "platform/process.h"

namespace ombrix::browser {

// One running browser: its process group, its fresh profile folder and the DevTools
// client on its pipe. Owned by one thread; ended (and its profile removed) on every
// path, at the latest by the destructor.
class BrowserProcess {
 public:
  // Starts `executable` with `switches`, a new profile folder and the DevTools pipe on
  // fds 3 and 4. Fails when the program cannot be started; whether it then speaks
  // DevTools shows with the first command.
  [[nodiscard]] static Result<std::unique_ptr<BrowserProcess>> launch(
      const std::string& executable, SwitchSet switches);

  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  ~BrowserProcess();

  [[nodiscard]] DevToolsClient& client() { return client_; }
  // For a connection that serves several threads (the client above serves one).
  [[nodiscard]] DevToolsChannel& channel() { return channel_; }
  // SIGKILL to the whole group and to the helpers that left it, from any thread; end()
  // still reaps and cleans up.
  void kill();
  [[nodiscard]] int pid() const { return process_.pid(); }
  [[nodiscard]] const std::string& profileDir() const { return profile_.path(); }

  // Asks the browser to close and gives it up to `grace` for that, then kills its whole
  // process group, reaps it and removes the profile folder. Idempotent.
  void end(std::chrono::milliseconds grace);

 private:
  BrowserProcess(platform::ChildProcess process, TempProfile profile, platform::PipeEnd toBrowser,
                 platform::PipeEnd fromBrowser);

  platform::ChildProcess process_;
  TempProfile profile_;
  DevToolsChannel channel_;
  DevToolsClient client_;
  bool ended_ = false;
};

}  // namespace ombrix::browser
