/*
 * Drives one headless Chrome over DevTools to load a page and read its HTML. Actions go through
 * ensureStarted(), which launches Chrome on first use, opens a blank page and attaches to it;
 * later page commands carry the session id stored then. launchError_ is the latch for the whole
 * context: a failed launch or close() sets it, and from then on actions fail with that error.
 * renderDocument() chains navigate, sleep and outerHtml under one deadline.
 */
#include "core/browser/headless_browser.h"

#include "core/browser/browser_launch.h"
#include "core/browser/browser_process.h"
#include "core/log/logger.h"
#include "core/utils/web_link.h"
#include "platform/chrome_locator.h"

namespace ombrix::browser {

using nlohmann::json;

// The switches and the close grace are not taken from the configuration; they keep the defaults of
// BrowserSettings.
BrowserSettings settingsFromConfig(const config::Config& config) {
  BrowserSettings settings;
  settings.chromePath = config.network.chromePath;
  settings.candidates = platform::chromeCandidates();
  settings.network = config.network;
  return settings;
}

// Launches nothing. The context holds a child of the caller's token, and cancel() acts on that
// child.
HeadlessBrowser::HeadlessBrowser(BrowserSettings settings, utils::CancelToken parent)
    : settings_(std::move(settings)), token_(parent.child()) {}

// Defaulted here, not in the header, because unique_ptr needs the complete BrowserProcess type,
// which the header only forward declares.
HeadlessBrowser::HeadlessBrowser(HeadlessBrowser&&) noexcept = default;

HeadlessBrowser& HeadlessBrowser::operator=(HeadlessBrowser&& other) noexcept {
  if (this != &other) {
    // Ends this object's own Chrome while its own settings_ still hold the grace period. The
    // "closed" error that close() leaves is overwritten below by the other's launchError_.
    close();
    settings_ = std::move(other.settings_);
    token_ = std::move(other.token_);
    process_ = std::move(other.process_);
    launchError_ = std::move(other.launchError_);
    sessionId_ = std::move(other.sessionId_);
  }
  return *this;
}

HeadlessBrowser::~HeadlessBrowser() { close(); }

Status HeadlessBrowser::ensureStarted(const utils::CancelToken& token) {
  if (launchError_) return launchError_;
  if (process_) return std::nullopt;
  // Returns without setting launchError_, so a later action with a live token can still launch. A
  // cancellation during the launch itself is kept as a launch failure.
  if (token.isCancelled()) return cancelError(token);
  Status failed = [&]() -> Status {
    if (!settings_.chromePath.empty() && !platform::isRunnableFile(settings_.chromePath)) {
      OLOG("⚠️ chrome_path 不是可运行的程序，改在默认位置查找: {}", settings_.chromePath);
    }
    auto executable = platform::findChrome(settings_.chromePath, settings_.candidates);
    if (!executable) return Error("no Chrome or Chromium found");
    SwitchSet switches = settings_.switches;
    if (auto e = addNetworkSwitches(settings_.network, switches)) return e;
    auto process = launchBrowser(*executable, std::move(switches), token);
    if (!process.ok()) return process.error();
    // Stored before startPage(), which needs its client, and so that close() can end Chrome if the
    // page setup fails.
    process_ = std::move(process).value();
    return startPage(token);
  }();
  if (failed) {
    close();
    // Replaces the generic "closed" error just set by close(), so later actions report the real
    // cause.
    launchError_ = failed;
  }
  return failed;
}

Status HeadlessBrowser::startPage(const utils::CancelToken& token) {
  DevToolsClient& client = process_->client();
  auto target = client.call(token, "Target.createTarget", {{"url", "about:blank"}});
  if (!target.ok()) return target.error();
  std::string targetId = target->value("targetId", "");
  // With flatten, commands for the page go over the same connection, told apart by their session
  // id.
  auto attached = client.call(token, "Target.attachToTarget",
                              {{"targetId", targetId}, {"flatten", true}});
  if (!attached.ok()) return attached.error();
  sessionId_ = attached->value("sessionId", "");
  if (sessionId_.empty()) return Error("Target.attachToTarget: no session");
  // Without this the browser sends no Page events, and navigate() would wait for them in vain.
  auto enabled = client.call(token, "Page.enable", json::object(), sessionId_);
  if (!enabled.ok()) return enabled.error();
  return std::nullopt;
}

Status HeadlessBrowser::navigate(const utils::CancelToken& token, const std::string& url) {
  // Pages only: a file: or other address would let a stored link read local files.
  if (!utils::isWebLink(url)) return Error("not a web address: " + url.substr(0, 200));
  if (auto e = ensureStarted(token)) return e;
  DevToolsClient& client = process_->client();
  // Only load events of this navigation count.
  client.clearEvents();
  auto navigated = client.call(token, "Page.navigate", {{"url", url}}, sessionId_);
  if (!navigated.ok()) return navigated.error();
  std::string errorText = navigated->value("errorText", "");
  // Page.navigate answers normally even when the load fails, so the failure shows only here, for
  // example as "page load error net::ERR_NAME_NOT_RESOLVED".
  if (!errorText.empty()) return Error("page load error " + errorText);
  // The load event that counts is the one after this navigation's document committed,
  // not a late one of the blank page before it.
  std::string loaderId = navigated->value("loaderId", "");
  if (!loaderId.empty()) {
    auto committed = client.waitForEvent(token, "Page.frameNavigated", sessionId_,
                                         [&](const json& params) {
                                           const json& frame = params.value("frame", json::object());
                                           // A frame with a parentId is an iframe; only the top
                                           // frame's commit counts.
                                           return frame.value("loaderId", "") == loaderId &&
                                                  !frame.contains("parentId");
                                         });
    if (!committed.ok()) return committed.error();
  }
  auto loaded = client.waitForEvent(token, "Page.loadEventFired", sessionId_);
  if (!loaded.ok()) return loaded.error();
  return std::nullopt;
}

Status HeadlessBrowser::sleep(const utils::CancelToken& token, std::chrono::milliseconds duration) {
  if (auto e = ensureStarted(token)) return e;
  return process_->client().pump(token, duration);
}

Result<std::string> HeadlessBrowser::outerHtml(const utils::CancelToken& token,
                                               const std::string& selector) {
  if (auto e = ensureStarted(token)) return *e;
  DevToolsClient& client = process_->client();
  // Fetched anew on each call, since node ids do not outlive their document. Depth 0 suffices:
  // only the root's id is needed.
  auto document = client.call(token, "DOM.getDocument", {{"depth", 0}}, sessionId_);
  if (!document.ok()) return document.error();
  int rootId = document->contains("root") ? document.value()["root"].value("nodeId", 0) : 0;
  auto found = client.call(token, "DOM.querySelector",
                           {{"nodeId", rootId}, {"selector", selector}}, sessionId_);
  if (!found.ok()) return found.error();
  int nodeId = found->value("nodeId", 0);
  // DevTools reports "no match" as node id 0, not as an error.
  if (nodeId == 0) return Error("no element matches " + selector);
  auto html = client.call(token, "DOM.getOuterHTML", {{"nodeId", nodeId}}, sessionId_);
  if (!html.ok()) return html.error();
  auto text = html->find("outerHTML");
  if (text == html->end() || !text->is_string()) return Error("DOM.getOuterHTML: no text");
  return text->get<std::string>();
}

Result<std::string> renderDocument(HeadlessBrowser& browser, const std::string& url,
                                   std::chrono::milliseconds limit,
                                   std::chrono::milliseconds settle) {
  // The three steps share this deadline. With a limit of 30 s and a settle of 5 s, a launch and
  // load taking 27 s leave 3 s, so the sleep ends in an error and no HTML is read.
  utils::CancelToken limited = browser.token().childWithTimeout(limit);
  if (auto e = browser.navigate(limited, url)) return *e;
  if (auto e = browser.sleep(limited, settle)) return *e;
  return browser.outerHtml(limited, "html");
}

void HeadlessBrowser::close() {
  // A closed context stays closed: a later action must not start a second Chrome.
  if (!launchError_) launchError_ = Error("the browser context was closed");
  // Reached on a second call, or when nothing was launched; the context is still marked closed by
  // then.
  if (!process_) return;
  process_->end(settings_.closeGrace);
  process_.reset();
  sessionId_.clear();
}

// Gives nullopt after close() too, as the process object is gone.
std::optional<int> HeadlessBrowser::browserPid() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

std::string HeadlessBrowser::profileDir() const {
  return process_ ? process_->profileDir() : std::string();
}

}  // namespace ombrix::browser
