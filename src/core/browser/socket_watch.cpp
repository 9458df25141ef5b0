#include "core/browser/socket_watch.h"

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
// The WebSocket opcode of a binary frame.
constexpr int kBinaryFrame = 2;
// The page's viewport, the browser's window size (see headlessSwitches).
constexpr std::array<int, 2> kViewport{1920, 1080};

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What one load of the page came to.
struct Step {
  enum class Kind {
    kCancelled,
    kRefused,  // the site refuses the socket: the watch ends
    kReload,   // the socket closed or went quiet: the same page loads again
    kGone,     // the page or the browser went away: a new page is opened
  };
  Kind kind = Kind::kCancelled;
  std::string why;
};

// Whether a failed handshake is the site's refusal of this client, not a passing fault:
// it answers the upgrade with a plain 200 page (naming DEVICE_BLOCKED) instead of
// switching protocols.
bool refusedHandshake(int status, const std::string& text) {
  return status == 200 || text.find("DEVICE_BLOCKED") != std::string::npos;
}

// The page of one watch in its own browser context, from its opening to its disposal.
class WatchedPage {
 public:
  WatchedPage(DevToolsConnection& connection, const utils::CancelToken& cancel, const SocketWatchPlan& plan,
              const SocketWatchSink& sink)
      : connection_(connection), cancel_(cancel), plan_(plan), sink_(sink) {}
  ~WatchedPage() {
    if (!sessionId_.empty()) connection_.forget(sessionId_);
    if (contextId_.empty()) return;
    utils::CancelToken limited = utils::CancelToken().childWithTimeout(kDisposeLimit);
    (void)connection_.call(limited, "Target.disposeBrowserContext", {{"browserContextId", contextId_}});
  }
  WatchedPage(const WatchedPage&) = delete;
  WatchedPage& operator=(const WatchedPage&) = delete;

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
    auto attached = connection_.call(cancel_, "Target.attachToTarget",
                                     {{"targetId", textOf(*target, "targetId")}, {"flatten", true}});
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

  // Loads the page and reads its socket until something calls for another load.
  // `everOpened` tells (and learns) whether any load of this watch opened the socket.
  Step loadAndWatch(bool& everOpened, std::chrono::milliseconds& pause) {
    if (!utils::isWebLink(plan_.pageUrl)) return {Step::Kind::kRefused, "not a web address"};
    socketId_.clear();
    committed_ = false;
    loaded_ = false;
    // What the document before left queued (its socket's last events, its own attempts
    // to reconnect) is not this load's; its held requests are answered.
    for (;;) {
      auto stale = connection_.nextEvent(cancel_, sessionId_, Clock::now());
      if (!stale.ok()) return {cancel_.isCancelled() ? Step::Kind::kCancelled : Step::Kind::kGone, stale.error().message()};
      if (!stale.value()) break;
      if (stale.value()->first == "Fetch.requestPaused") handlePaused(stale.value()->second);
    }
    if (auto e = connection_.notify("Page.navigate", {{"url", plan_.pageUrl}}, sessionId_)) {
      return {Step::Kind::kGone, e->message()};
    }
    Clock::time_point deadline = Clock::now() + plan_.loadLimit;  // of the current phase
    bool handshakeDone = false;
    for (;;) {
      auto event = connection_.nextEvent(cancel_, sessionId_, deadline);
      if (cancel_.isCancelled()) return {Step::Kind::kCancelled, {}};
      if (!event.ok()) return {Step::Kind::kGone, event.error().message()};
      const Clock::time_point now = Clock::now();
      if (!event.value()) {
        if (!socketId_.empty()) return {Step::Kind::kReload, "no frame for a while"};
        if (!loaded_) return {Step::Kind::kGone, "the page did not load in time"};
        if (!everOpened) return {Step::Kind::kRefused, "the page opened no chat socket"};
        return {Step::Kind::kReload, "the page opened no socket after its reload"};
      }
      const auto& [method, params] = *event.value();
      if (method == "Fetch.requestPaused") {
        handlePaused(params);
      } else if (method == "Page.frameNavigated") {
        const json& frame = params.value("frame", json::object());
        if (!frame.contains("parentId")) {
          // A load that failed shows the browser's own error page instead.
          if (textOf(frame, "url").rfind("chrome-error:", 0) == 0) return {Step::Kind::kGone, "the page failed to load"};
          committed_ = true;
        }
      } else if (method == "Page.loadEventFired" && committed_ && !loaded_) {
        loaded_ = true;
        if (socketId_.empty()) deadline = now + plan_.socketWait;
      } else if (method == "Network.webSocketCreated") {
        const std::string url = textOf(params, "url");
        if (socketId_.empty() && plan_.isWatchedSocket && plan_.isWatchedSocket(url)) {
          socketId_ = textOf(params, "requestId");
          handshakeDone = false;
          if (sink_.opened) sink_.opened(url);
          deadline = now + plan_.quietLimit;
        }
      } else if (textOf(params, "requestId") != socketId_ || socketId_.empty()) {
        continue;  // another socket's, or none
      } else if (method == "Network.webSocketHandshakeResponseReceived") {
        const json& response = params.value("response", json::object());
        const int status = response.value("status", 0);
        if (status != 101) {
          const std::string text = textOf(response, "statusText") + " " + response.value("headers", json::object()).dump();
          if (refusedHandshake(status, text)) {
            return {Step::Kind::kRefused, "the socket's handshake was answered " + std::to_string(status) + " " + text};
          }
          return {Step::Kind::kReload, "the socket's handshake was answered " + std::to_string(status)};
        }
        handshakeDone = true;
        everOpened = true;
      } else if (method == "Network.webSocketFrameError") {
        const std::string message = textOf(params, "errorMessage");
        // Before the handshake went through: the browser's word on the answer it got.
        if (!handshakeDone && message.find("response code: 200") != std::string::npos) {
          return {Step::Kind::kRefused, "the socket's handshake failed: " + message};
        }
      } else if (method == "Network.webSocketClosed") {
        return {Step::Kind::kReload, "the socket closed"};
      } else if (method == "Network.webSocketFrameReceived") {
        const json& response = params.value("response", json::object());
        if (response.value("opcode", 0) != kBinaryFrame) continue;
        everOpened = true;
        handshakeDone = true;
        pause = plan_.reopenPause;  // frames again: the next loss starts the pauses anew
        deadline = now + plan_.quietLimit;
        if (sink_.frame) sink_.frame(decodeBase64(textOf(response, "payloadData")));
      }
    }
  }

 private:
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
  const SocketWatchPlan& plan_;
  const SocketWatchSink& sink_;
  std::string contextId_;
  std::string sessionId_;
  std::string socketId_;  // the watched socket's request id in this load
  bool committed_ = false;
  bool loaded_ = false;
};

}  // namespace

SocketWatchResult watchPageSocket(const utils::CancelToken& cancel, const SocketWatchPlan& plan,
                                  const SocketWatchSink& sink, const SocketWatchBrowser& browser) {
  bool everOpened = false;
  bool charged = false;
  std::chrono::milliseconds pause = plan.reopenPause;
  std::optional<std::string> lost;  // why the last load ended, when it calls for another
  auto waitOut = [&]() {
    if (sink.lost) sink.lost(*lost);
    const bool cancelled = cancel.waitFor(pause);
    pause = std::min(pause * 2, plan.reopenPauseMax);
    return !cancelled;
  };
  for (;;) {
    if (lost && !waitOut()) return {};
    if (cancel.isCancelled()) return {};
    auto connection = browser.connect(cancel);
    if (!connection.ok()) {
      lost = "no browser: " + connection.error().message();
      continue;
    }
    WatchedPage page(*connection.value(), cancel, plan, sink);
    {
      // Opening the page takes a probe slot, as any render's does.
      scheduler::ProbeSlots::Slot slot = browser.slot ? browser.slot(cancel) : scheduler::ProbeSlots::Slot();
      if (cancel.isCancelled()) return {};
      if (auto e = page.open()) {
        lost = "the page could not be opened: " + e->message();
        continue;
      }
    }
    for (;;) {
      if (!charged && browser.chargeFirstLoad) browser.chargeFirstLoad();
      charged = true;
      Step step = page.loadAndWatch(everOpened, pause);
      if (step.kind == Step::Kind::kCancelled) return {};
      if (step.kind == Step::Kind::kRefused) return {SocketWatchEnd::kRefused, step.why};
      lost = step.why;
      if (step.kind == Step::Kind::kGone) break;
      if (!waitOut()) return {};
      lost.reset();
    }
  }
}

std::string decodeBase64(std::string_view text) {
  static constexpr std::array<signed char, 256> kValues = [] {
    std::array<signed char, 256> v{};
    v.fill(-1);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(digits[i])] = static_cast<signed char>(i);
    return v;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

}  // namespace ombrix::browser
