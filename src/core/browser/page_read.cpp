#include "core/browser/page_read.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/browser/devtools_client.h"
#include "core/log/logger.h"
#include "core/utils/web_link.h"

namespace ombrix::browser {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Disposing of a context needs the browser to answer; one that takes longer than this
// is taken to be hung.
constexpr auto kDisposeLimit = std::chrono::seconds(3);

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Requests in flight in the page, and when that last changed.
struct NetworkActivity {
  std::set<std::string> inFlight;
  Clock::time_point changed = Clock::now();
  std::function<void(const std::string& url)> onDocumentRequest;

  void note(const std::string& method, const json& params) {
    std::string id = textOf(params, "requestId");
    if (id.empty()) return;
    if (method == "Network.requestWillBeSent") {
      if (onDocumentRequest && textOf(params, "type") == "Document") {
        onDocumentRequest(textOf(params.value("request", json::object()), "url"));
      }
      inFlight.insert(id);
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
      inFlight.erase(id);
    } else {
      return;
    }
    changed = Clock::now();
  }
  [[nodiscard]] bool quietFor(std::chrono::milliseconds span) const {
    return inFlight.empty() && Clock::now() - changed >= span;
  }
};

class PageSession {
 public:
  PageSession(DevToolsConnection& connection, const utils::CancelToken& token, const ReadPlan& plan,
              std::optional<ProbePage> kept)
      : connection_(connection), token_(token), plan_(plan) {
    network_.onDocumentRequest = plan.onDocumentRequest;
    if (kept) {
      contextId_ = kept->contextId;
      targetId_ = kept->targetId;
      sessionId_ = kept->sessionId;
      reads_ = kept->reads;
      reused_ = true;
    }
  }
  ~PageSession() {
    if (!sessionId_.empty()) connection_.forget(sessionId_);
  }

  Status open() {
    if (reused_) {
      // Its Page and Network domains are still on; what it intercepts is this plan's.
      connection_.watch(sessionId_);
      return interceptRequests();
    }
    json contextParams = {{"disposeOnDetach", true}};
    // A context of its own per proxy: a second browser would cost far more.
    if (!plan_.proxyServer.empty()) contextParams["proxyServer"] = plan_.proxyServer;
    if (!plan_.proxyServer.empty() && !plan_.proxyBypassList.empty()) {
      contextParams["proxyBypassList"] = plan_.proxyBypassList;
    }
    auto context = call("Target.createBrowserContext", contextParams, {}, disposeLateContext(connection_));
    if (!context.ok()) return context.error();
    contextId_ = textOf(*context, "browserContextId");
    if (contextId_.empty()) return Error("Target.createBrowserContext: no context");
    auto target = call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", contextId_}});
    if (!target.ok()) return target.error();
    targetId_ = textOf(*target, "targetId");
    auto attached = call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}});
    if (!attached.ok()) return attached.error();
    sessionId_ = textOf(*attached, "sessionId");
    if (sessionId_.empty()) return Error("Target.attachToTarget: no session");
    connection_.watch(sessionId_);
    for (const char* domain : {"Page.enable", "Network.enable"}) {
      auto enabled = call(domain, json::object(), sessionId_);
      if (!enabled.ok()) return enabled.error();
    }
    // A service worker that a page of the site registered would otherwise answer every
    // later read of the kept page (every streamer) with whatever it chose.
    auto bypass = call("Network.setBypassServiceWorker", {{"bypass", true}}, sessionId_);
    if (!bypass.ok()) return bypass.error();
    if (!plan_.cookies.empty()) {
      json cookies = json::array();
      for (const PageCookie& c : plan_.cookies) {
        cookies.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}, {"path", "/"},
                           {"secure", true}, {"httpOnly", true}});
      }
      auto set = call("Network.setCookies", {{"cookies", std::move(cookies)}}, sessionId_);
      if (!set.ok()) return Error("Network.setCookies failed");  // the values stay out of the log
    }
    return interceptRequests();
  }

  // Loads the page and waits for its load event.
  Status load(const std::string& url) {
    // Pages only: a file: or other address would let a stored link read local files.
    if (!utils::isWebLink(url)) return Error("not a web address: " + url.substr(0, 200));
    auto navigated = call("Page.navigate", {{"url", url}}, sessionId_);
    if (!navigated.ok()) return navigated.error();
    std::string errorText = textOf(*navigated, "errorText");
    if (!errorText.empty()) return Error("page load error " + errorText);
    // The load event that counts is the one after this navigation's document committed,
    // not a late one of the blank page before it.
    const std::string loaderId = textOf(*navigated, "loaderId");
    bool committed = loaderId.empty();
    for (;;) {
      auto event = connection_.nextEvent(token_, sessionId_, Clock::time_point::max());
      if (!event.ok()) return event.error();
      if (!event.value()) continue;
      const auto& [method, params] = *event.value();
      if (auto e = handle(method, params)) return *e;
      if (method == "Page.frameNavigated") {
        const json& frame = params.value("frame", json::object());
        if (textOf(frame, "loaderId") == loaderId && !frame.contains("parentId")) committed = true;
      } else if (method == "Page.loadEventFired" && committed) {
        return std::nullopt;
      }
    }
  }

  // Waits as the plan says after the load event, then reads the document.
  Result<std::string> read(const ReadPlan& plan) {
    const Clock::time_point loaded = Clock::now();
    const Clock::time_point latest = loaded + plan.settle;
    Clock::time_point nextLook = loaded;
    // Quiet counts from the load event on, not from requests that ended before it.
    network_.changed = std::max(network_.changed, loaded);
    for (;;) {
      Clock::time_point now = Clock::now();
      if (now >= latest || network_.quietFor(plan.quiet)) return document();
      if (!plan.readyScript.empty() && now >= nextLook) {
        nextLook = now + plan.poll;
        auto ready = evaluateText(plan.readyScript);
        if (!ready.ok()) return ready.error();
        if (!ready->empty()) {
          auto html = document();
          if (!html.ok() || !plan.ready || plan.ready(*html)) return html;
        }
      }
      Clock::time_point until = latest;
      if (!plan.readyScript.empty()) until = std::min(until, nextLook);
      if (network_.inFlight.empty()) until = std::min(until, network_.changed + plan.quiet);
      auto event = connection_.nextEvent(token_, sessionId_, until);
      if (!event.ok()) return event.error();
      if (event.value()) {
        if (auto e = handle(event.value()->first, event.value()->second)) return *e;
      }
    }
  }

  // The page for the next probe, when this one went well and it has reads left: taken
  // off the document it read (whose scripts stop), with its context's cookies and the
  // storage of every site it showed cleared (service workers included): what one read
  // leaves must not shape the next. It keeps the HTTP cache (scripts are fetched once).
  // A page whose plan keeps its document stays as it is.
  std::optional<ProbePage> keep(int readsPerPage) {
    if (contextId_.empty() || sessionId_.empty() || timedOut_ || reads_ + 1 >= readsPerPage) return std::nullopt;
    if (plan_.keepDocument) {
      ProbePage page{contextId_, targetId_, sessionId_, reads_ + 1, plan_.proxyServer};
      contextId_.clear();
      return page;
    }
    utils::CancelToken limited = utils::CancelToken().childWithTimeout(kDisposeLimit);
    if (!connection_.call(limited, "Page.navigate", {{"url", "about:blank"}}, sessionId_).ok()) return std::nullopt;
    // Frames that came after the read ended count too.
    for (;;) {
      auto event = connection_.nextEvent(limited, sessionId_, Clock::now());
      if (!event.ok()) return std::nullopt;
      if (!event.value()) break;
      noteOrigin(event.value()->first, event.value()->second);
    }
    for (const std::string& origin : origins_) {
      if (!connection_.call(limited, "Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", "all"}},
                            sessionId_)
               .ok()) {
        return std::nullopt;
      }
    }
    if (!connection_.call(limited, "Storage.clearCookies", {{"browserContextId", contextId_}}).ok()) {
      return std::nullopt;
    }
    ProbePage page{contextId_, targetId_, sessionId_, reads_ + 1, plan_.proxyServer};
    contextId_.clear();  // nothing left to dispose of
    return page;
  }

  // Closes the context with its page. False when the browser should be replaced: it
  // did not answer that, or a command of this probe ran out of time and the browser
  // does not answer a plain question either. A page that is merely slow (a navigation
  // to a server that does not answer) is no reason to end the probes of others.
  bool dispose() {
    if (contextId_.empty() && !timedOut_) return true;
    // Also after the probe's own token has ended: the context must not outlive it.
    utils::CancelToken limited = utils::CancelToken().childWithTimeout(kDisposeLimit);
    Result<json> answer = contextId_.empty()
                              ? connection_.call(limited, "Browser.getVersion")
                              : connection_.call(limited, "Target.disposeBrowserContext",
                                                 {{"browserContextId", contextId_}});
    contextId_.clear();
    if (answer.ok()) return true;
    // An error answer still shows a browser that answers; silence or a dead pipe does not.
    return !connection_.broken() && limited.reason() != utils::CancelReason::kDeadline;
  }

 private:
  // Holds the page's own requests to the budgeted hosts, but for documents (a document
  // request held here would hold up Page.navigate's answer, which this thread awaits),
  // and stops requests of the skipped types from anywhere.
  Status interceptRequests() {
    const bool hold = !plan_.budgetUrlPatterns.empty() && plan_.takeTurn;
    if (!hold && plan_.skippedTypes.empty()) {
      // A kept page may still intercept for the plan before.
      if (!reused_) return std::nullopt;
      auto disabled = call("Fetch.disable", json::object(), sessionId_);
      return disabled.ok() ? Status() : Status(disabled.error());
    }
    // Every resource type but Document. Chromium's Fetch filter knows fewer types than
    // its Network domain names, and which ones differs by version: a type it refuses
    // is left out and the rest asked for again.
    std::vector<std::string> types = {"Stylesheet", "Image", "Media", "Font", "Script", "XHR", "Fetch",
                                      "EventSource", "WebSocket", "Manifest", "Ping", "Other"};
    static const std::string kUnknown = "Unknown resource type in fetch filter: '";
    for (;;) {
      json patterns = json::array();
      for (const std::string& url : hold ? plan_.budgetUrlPatterns : std::vector<std::string>{}) {
        for (const std::string& type : types) {
          patterns.push_back({{"urlPattern", url}, {"resourceType", type}, {"requestStage", "Request"}});
        }
      }
      for (const std::string& type : plan_.skippedTypes) {
        if (std::find(types.begin(), types.end(), type) == types.end()) continue;
        patterns.push_back({{"urlPattern", "*"}, {"resourceType", type}, {"requestStage", "Request"}});
      }
      auto enabled = call("Fetch.enable", {{"patterns", patterns}}, sessionId_);
      if (enabled.ok()) return std::nullopt;
      const std::string& why = enabled.error().message();
      auto at = why.find(kUnknown);
      if (at == std::string::npos) return enabled.error();
      std::string refused = why.substr(at + kUnknown.size());
      refused = refused.substr(0, refused.find('\''));
      auto it = std::find(types.begin(), types.end(), refused);
      if (it == types.end() || types.size() == 1) return enabled.error();
      types.erase(it);
    }
  }

  // One event of the page: network activity, and a held request that waits for its turn.
  Status handle(const std::string& method, const json& params) {
    network_.note(method, params);
    noteOrigin(method, params);
    if (method != "Fetch.requestPaused") return std::nullopt;
    const std::string id = textOf(params, "requestId");
    const std::string type = textOf(params, "resourceType");
    if (std::find(plan_.skippedTypes.begin(), plan_.skippedTypes.end(), type) != plan_.skippedTypes.end()) {
      (void)connection_.notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}},
                               sessionId_);
      return std::nullopt;
    }
    // The turn may take a while: the settle and quiet times go on meanwhile.
    if (plan_.takeTurn()) {
      (void)connection_.notify("Fetch.continueRequest", {{"requestId", id}}, sessionId_);
      return std::nullopt;
    }
    (void)connection_.notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}}, sessionId_);
    return token_.isCancelled() ? Status(Error("the probe ended")) : std::nullopt;
  }

  // The site of every document the page showed, frames included: its scripts may have
  // left storage there.
  void noteOrigin(const std::string& method, const json& params) {
    if (method != "Page.frameNavigated") return;
    std::string origin = textOf(params.value("frame", json::object()), "securityOrigin");
    if (utils::isWebLink(origin)) origins_.insert(std::move(origin));
  }

  Result<std::string> document() { return evaluateText("document.documentElement.outerHTML"); }

  // A command of the probe, noting one that ran out of time unanswered.
  Result<json> call(const std::string& method, json params, const std::string& sessionId = {},
                    DevToolsConnection::LateAnswer late = {}) {
    auto answer = connection_.call(token_, method, std::move(params), sessionId, std::move(late));
    if (!answer.ok() && token_.reason() == utils::CancelReason::kDeadline && !connection_.broken()) {
      timedOut_ = true;
    }
    return answer;
  }

  Result<std::string> evaluateText(const std::string& expression) {
    auto evaluated = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, sessionId_);
    if (!evaluated.ok()) return evaluated.error();
    if (evaluated->contains("exceptionDetails")) return Error("the page's script failed");
    const json& value = (*evaluated)["result"].value("value", json());
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "");
    return std::string();
  }

  DevToolsConnection& connection_;
  utils::CancelToken token_;
  std::string contextId_;
  std::string sessionId_;
  const ReadPlan& plan_;
  NetworkActivity network_;
  std::set<std::string> origins_;  // of the documents this read showed
  bool timedOut_ = false;  // a command went unanswered until the probe's time ran out
  std::string targetId_;
  int reads_ = 0;        // done in this page before
  bool reused_ = false;  // kept from an earlier probe
};

}  // namespace

DevToolsConnection::LateAnswer disposeLateContext(DevToolsConnection& connection) {
  return [&connection](const json& result) {
    std::string id = textOf(result, "browserContextId");
    if (id.empty()) return;
    OLOG("🌐 浏览器上下文创建得太迟，已关闭: {}", id);
    (void)connection.notify("Target.disposeBrowserContext", {{"browserContextId", id}});
  };
}

Result<std::string> readPage(DevToolsConnection& connection, const utils::CancelToken& token,
                             const std::string& url, const ReadPlan& plan, std::optional<ProbePage>& page,
                             int readsPerPage, bool& answered) {
  PageSession session(connection, token, plan, std::exchange(page, std::nullopt));
  Result<std::string> result = [&]() -> Result<std::string> {
    if (auto e = session.open()) return *e;
    if (auto e = session.load(url)) return *e;
    return session.read(plan);
  }();
  if (result.ok()) page = session.keep(readsPerPage);
  answered = session.dispose();
  return result;
}

bool closeProbePage(DevToolsConnection& connection, const ProbePage& page) {
  utils::CancelToken limited = utils::CancelToken().childWithTimeout(kDisposeLimit);
  return connection.call(limited, "Target.disposeBrowserContext", {{"browserContextId", page.contextId}}).ok();
}

}  // namespace ombrix::browser
