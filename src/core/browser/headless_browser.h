#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browser/switches.h"
#include "core/config/config.h"
#include "core/error.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

class BrowserProcess;

// What a browser context launches.
struct BrowserSettings {
  std::string chromePath;               // used when set (the chrome_path setting)
  std::vector<std::string> candidates;  // otherwise the first runnable one of these
  SwitchSet switches = headlessSwitches();
  config::NetworkSettings network;      // becomes resolver rules and a pinned CA
  std::chrono::milliseconds closeGrace{1000};  // for Browser.close before the kill
};

// The settings of the current configuration with the platform's browser candidates.
[[nodiscard]] BrowserSettings settingsFromConfig(const config::Config& config);

// A browser context: one Chrome, started by the first action and ended by close() (or
// the destructor) on every path. Actions run on the owner's thread and take a token:
// token(), or one derived from it (a time limit); each ends with an error as soon as
// its token is cancelled or its limit passes, and the launch counts against the limit of
// the action that triggers it. cancel() may be called from any thread.
class HeadlessBrowser {
 public:
  explicit HeadlessBrowser(BrowserSettings settings, utils::CancelToken parent = {});
  HeadlessBrowser(HeadlessBrowser&&) noexcept;
  HeadlessBrowser& operator=(HeadlessBrowser&&) noexcept;
  ~HeadlessBrowser();

  [[nodiscard]] const utils::CancelToken& token() const { return token_; }

  // Cancels the context: a running action returns at once; Chrome is ended by close().
  void cancel() const { token_.cancel(); }

  // Loads `url` in the page and waits for its load event. A navigation the browser
  // reports as failed gives "page load error <browser's error text>".
  [[nodiscard]] Status navigate(const utils::CancelToken& token, const std::string& url);

  // Waits `duration` while the page's scripts run.
  [[nodiscard]] Status sleep(const utils::CancelToken& token, std::chrono::milliseconds duration);

  // The outerHTML of the first element matching `selector` ("html": the whole document).
  [[nodiscard]] Result<std::string> outerHtml(const utils::CancelToken& token,
                                              const std::string& selector);

  // Ends Chrome and its helpers and removes the profile. Idempotent.
  void close();

  // Of the running browser (tests, benchmarks); nullopt/empty before the launch.
  [[nodiscard]] std::optional<int> browserPid() const;
  [[nodiscard]] std::string profileDir() const;

 private:
  [[nodiscard]] Status ensureStarted(const utils::CancelToken& token);
  [[nodiscard]] Status startPage(const utils::CancelToken& token);

  BrowserSettings settings_;
  utils::CancelToken token_;
  std::unique_ptr<BrowserProcess> process_;
  std::optional<Error> launchError_;  // a failed launch is not retried
  std::string sessionId_;
};

// What the probes do with a context: under one time limit (counted from now, Chrome's
// start included), load `url`, wait `settle` for its scripts, read the whole document.
[[nodiscard]] Result<std::string> renderDocument(HeadlessBrowser& browser, const std::string& url,
                                                 std::chrono::milliseconds limit,
                                                 std::chrono::milliseconds settle);

}  // namespace ombrix::browser
