#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browser/devtools_connection.h"
#include "core/error.h"
#include "core/http/http_headers.h"
#include "core/scheduler/probe_slots.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// How a page is opened on a site for the address of one of its WebSockets: the site's
// own script makes the address (it signs it), we keep the socket ourselves.
struct PageSocketPlan {
  std::string pageUrl;
  // Which of the page's sockets is the one wanted, by its address.
  std::function<bool(const std::string& url)> isWantedSocket;
  // Requests the page never makes (DevTools URL patterns: its video streams), and the
  // resource types it is not given.
  std::vector<std::string> blockedUrls{"*.flv*", "*.m3u8*"};
  std::vector<std::string> skippedTypes{"Image", "Media", "Font", "Stylesheet"};
  // The page's requests (other than its documents and scripts) that fail rather than go
  // out: the site's own API, which would otherwise count as reads of it. Null: none.
  std::function<bool(const std::string& url)> failsRequest;
  // The page must load within `loadLimit` and open the socket within `socketWait` of its
  // load.
  std::chrono::milliseconds loadLimit{25000};
  std::chrono::milliseconds socketWait{20000};
};

// A socket's address as the page made it, and the headers its handshake carries from the
// page: Origin, User-Agent and the cookies of the address.
struct PageSocket {
  std::string url;
  http::HeaderLines headers;
};

enum class PageSocketEnd {
  kFound,
  kCancelled,
  kNoSocket,  // the page loaded and opened no such socket: asking again would not help
  kFailed,    // the page or the browser failed: `why`; worth another try later
};

struct PageSocketResult {
  PageSocketEnd end = PageSocketEnd::kCancelled;
  std::string why;
  PageSocket socket;
  bool charged = false;  // the page's load was charged
};

// What a look takes from the shared browser: its connection (a dead one is replaced on
// the next call), a probe slot while the page is opened, and the charge of its load.
struct PageSocketBrowser {
  std::function<Result<std::shared_ptr<DevToolsConnection>>(const utils::CancelToken&)> connect;
  std::function<scheduler::ProbeSlots::Slot(const utils::CancelToken&)> slot;
  std::function<void()> chargeLoad;  // null: not charged
};

// Loads `plan.pageUrl` in a browser context of its own until the page creates the wanted
// socket, and gives its address; the page and its context are disposed of when it
// returns, so that its own connection goes with it.
[[nodiscard]] PageSocketResult findPageSocket(const utils::CancelToken& cancel, const PageSocketPlan& plan,
                                              const PageSocketBrowser& browser);

}  // namespace ombrix::browser
