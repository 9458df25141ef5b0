#include "core/browser/page_socket.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/browser/page_read.h"
#include "core/log/logger.h"
#include "core/utils/web_link.h"

namespace ombrix::browser {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Disposing of the context needs the browser to answer at once.
constexpr auto kDisposeLimit = std::chrono::seconds(3);
// The page's viewport, the browser's window size (see headlessSwitches).
constexpr std::array<int, 2> kViewport{1920, 1080};

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

PageSocketResult failed(std::string why) { return {PageSocketEnd::kFailed, std::move(why), {}}; }

// "https://host:port" of an address; empty when it has none.
std::string originOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

// The address under which the browser keeps a socket address's cookies.
std::string cookieAddressOf(const std::string& socketUrl) {
  if (socketUrl.rfind("wss://", 0) == 0) return "https://" + socketUrl.substr(6);
  if (socketUrl.rfind("ws://", 0) == 0) return "http://" + socketUrl.substr(5);
  return socketUrl;
}

// The page of one look in its own browser context, from its opening to its disposal.
class SocketPage {
 public:
  SocketPage(DevToolsConnection& connection, const utils::CancelToken& cancel, const PageSocketPlan& plan)
      : connection_(connection), cancel_(cancel), plan_(plan) {}
  ~SocketPage() {
    if (!sessionId_.empty()) connection_.forget(sessionId_);
    if (contextId_.empty()) return;
    utils::CancelToken limited = utils::CancelToken().childWithTimeout(kDisposeLimit);
    // A hidden page outlives the disposal of its context: it is closed first.
    if (!targetId_.empty()) (void)connection_.call(limited, "Target.closeTarget", {{"targetId", targetId_}});
    (void)connection_.call(limited, "Target.disposeBrowserContext", {{"browserContextId", contextId_}});
  }
  SocketPage(const SocketPage&) = delete;
  SocketPage& operator=(const SocketPage&) = delete;

  Status open() {
    auto context = connection_.call(cancel_, "Target.createBrowserContext", {{"disposeOnDetach", true}}, {},
                                    disposeLateContext(connection_));
    if (!context.ok()) return context.error();
    contextId_ = textOf(*context, "browserContextId");
    if (contextId_.empty()) return Error("Target.createBrowserContext: no context");
    // A hidden page: no window, so nothing of it is drawn (no paint, raster or frames
    // for as long as it is held), while its script runs as in a shown page and is told
    // that the page is visible. A browser that has no hidden pages opens a shown one.
    auto target = connection_.call(cancel_, "Target.createTarget",
                                   {{"url", "about:blank"}, {"browserContextId", contextId_}, {"hidden", true},
                                    {"background", true}});
    if (!target.ok() && !cancel_.isCancelled()) {
      target = connection_.call(cancel_, "Target.createTarget", {{"url", "about:blank"}, {"browserContextId", contextId_}});
    }
    if (!target.ok()) return target.error();
    targetId_ = textOf(*target, "targetId");
    auto attached = connection_.call(cancel_, "Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}});
    if (!attached.ok()) return attached.error();
    sessionId_ = textOf(*attached, "sessionId");
    if (sessionId_.empty()) return Error("Target.attachToTarget: no session");
    connection_.watch(sessionId_);
    for (const char* domain : {"Page.enable", "Network.enable"}) {
      auto enabled = connection_.call(cancel_, domain, json::object(), sessionId_);
      if (!enabled.ok()) return enabled.error();
    }
    // A hidden page has no size of its own: the live page is laid out for a desktop's.
    (void)connection_.call(cancel_, "Emulation.setDeviceMetricsOverride",
                           {{"width", kViewport[0]}, {"height", kViewport[1]}, {"deviceScaleFactor", 1}, {"mobile", false}},
                           sessionId_);
    auto bypass = connection_.call(cancel_, "Network.setBypassServiceWorker", {{"bypass", true}}, sessionId_);
    if (!bypass.ok()) return bypass.error();
    // Best effort: a browser that no longer takes the list still has the type filter.
    (void)connection_.call(cancel_, "Network.setBlockedURLs", {{"urls", plan_.blockedUrls}}, sessionId_);
    // Every request passes through here, documents too: the navigation is sent without
    // waiting for its answer, so that a held document cannot hold up this thread.
    auto fetch = connection_.call(cancel_, "Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}},
                                  sessionId_);
    if (!fetch.ok()) return fetch.error();
    return std::nullopt;
  }

  // Loads the page until it creates the wanted socket.
  PageSocketResult load() {
    if (!utils::isWebLink(plan_.pageUrl)) return {PageSocketEnd::kNoSocket, "not a web address", {}};
    if (auto e = connection_.notify("Page.navigate", {{"url", plan_.pageUrl}}, sessionId_)) {
      return failed(e->message());
    }
    Clock::time_point deadline = Clock::now() + plan_.loadLimit;  // of the current phase
    bool committed = false;
    bool loaded = false;
    for (;;) {
      auto event = connection_.nextEvent(cancel_, sessionId_, deadline);
      if (cancel_.isCancelled()) return {};
      if (!event.ok()) return failed(event.error().message());
      if (!event.value()) {
        if (!loaded) return failed("the page did not load in time");
        return {PageSocketEnd::kNoSocket, "the page opened no chat socket", {}};
      }
      const auto& [method, params] = *event.value();
      if (method == "Fetch.requestPaused") {
        handlePaused(params);
      } else if (method == "Page.frameNavigated") {
        const json& frame = params.value("frame", json::object());
        if (!frame.contains("parentId")) {
          // A load that failed shows the browser's own error page instead.
          if (textOf(frame, "url").rfind("chrome-error:", 0) == 0) return failed("the page failed to load");
          committed = true;
        }
      } else if (method == "Page.loadEventFired" && committed && !loaded) {
        loaded = true;
        deadline = Clock::now() + plan_.socketWait;
      } else if (method == "Network.webSocketCreated") {
        const std::string url = textOf(params, "url");
        if (plan_.isWantedSocket && plan_.isWantedSocket(url)) return found(url);
      }
    }
  }

 private:
  // The socket's address and what its handshake would carry from this page.
  PageSocketResult found(const std::string& url) {
    PageSocketResult result{PageSocketEnd::kFound, {}, {url, {}}};
    http::HeaderLines& headers = result.socket.headers;
    if (const std::string origin = originOf(plan_.pageUrl); !origin.empty()) headers.emplace_back("Origin", origin);
    auto agent = connection_.call(cancel_, "Runtime.evaluate",
                                  {{"expression", "navigator.userAgent"}, {"returnByValue", true}}, sessionId_);
    if (agent.ok()) {
      const std::string text = textOf(agent->value("result", json::object()), "value");
      if (!text.empty()) headers.emplace_back("User-Agent", text);
    }
    auto cookies = connection_.call(cancel_, "Network.getCookies", {{"urls", json::array({cookieAddressOf(url)})}},
                                    sessionId_);
    if (!cookies.ok()) return failed("the page's cookies could not be read: " + cookies.error().message());
    std::string line;
    for (const json& cookie : cookies->value("cookies", json::array())) {
      if (!line.empty()) line += "; ";
      line += textOf(cookie, "name") + "=" + textOf(cookie, "value");
    }
    if (!line.empty()) headers.emplace_back("Cookie", line);
    return result;
  }

  void handlePaused(const json& params) {
    const std::string id = textOf(params, "requestId");
    const std::string type = textOf(params, "resourceType");
    const std::string url = textOf(params.value("request", json::object()), "url");
    const bool skipped = std::find(plan_.skippedTypes.begin(), plan_.skippedTypes.end(), type) !=
                         plan_.skippedTypes.end();
    const bool fails = type != "Document" && type != "Script" && plan_.failsRequest && plan_.failsRequest(url);
    if (skipped || fails) {
      (void)connection_.notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}},
                               sessionId_);
    } else {
      (void)connection_.notify("Fetch.continueRequest", {{"requestId", id}}, sessionId_);
    }
  }

  DevToolsConnection& connection_;
  utils::CancelToken cancel_;
  const PageSocketPlan& plan_;
  std::string contextId_;
  std::string targetId_;
  std::string sessionId_;
};

}  // namespace

PageSocketResult findPageSocket(const utils::CancelToken& cancel, const PageSocketPlan& plan,
                                const PageSocketBrowser& browser) {
  if (cancel.isCancelled()) return {};
  auto connection = browser.connect(cancel);
  if (!connection.ok()) return failed("no browser: " + connection.error().message());
  SocketPage page(*connection.value(), cancel, plan);
  {
    // Opening the page takes a probe slot, as any render's does.
    scheduler::ProbeSlots::Slot slot = browser.slot ? browser.slot(cancel) : scheduler::ProbeSlots::Slot();
    if (cancel.isCancelled()) return {};
    if (auto e = page.open()) return failed("the page could not be opened: " + e->message());
  }
  if (browser.chargeLoad) browser.chargeLoad();
  PageSocketResult result = page.load();
  result.charged = static_cast<bool>(browser.chargeLoad);
  return result;
}

}  // namespace ombrix::browser
