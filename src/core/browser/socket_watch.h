#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/browser/devtools_connection.h"
#include "core/error.h"
#include "core/scheduler/probe_slots.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// How a page is held open on a site for the binary frames of one of its WebSockets: the
// site's own script keeps the socket (it signs it, sends its heartbeats and answers), we
// only read what arrives.
struct SocketWatchPlan {
  std::string pageUrl;
  // Which of the page's sockets is the one watched, by its address.
  std::function<bool(const std::string& url)> isWatchedSocket;
  // Requests the page never makes (DevTools URL patterns: its video streams), and the
  // resource types it is not given.
  std::vector<std::string> blockedUrls{"*.flv*", "*.m3u8*"};
  std::vector<std::string> skippedTypes{"Image", "Media", "Font", "Stylesheet"};
  // The page's requests (other than its documents and scripts) that fail rather than go
  // out: the site's own API, which would otherwise count as reads of it. Null: none.
  std::function<bool(const std::string& url)> failsRequest;
  // The page must load within `loadLimit` and open the socket within `socketWait` of its
  // load; a socket that gets no frame for `quietLimit` is taken to be dead. After a
  // close, a quiet socket or a page that went away the page is loaded again, the first
  // time after `reopenPause`, then after twice as long each time up to `reopenPauseMax`
  // until frames arrive again.
  std::chrono::milliseconds loadLimit{25000};
  std::chrono::milliseconds socketWait{20000};
  std::chrono::milliseconds quietLimit{60000};
  std::chrono::milliseconds reopenPause{2000};
  std::chrono::milliseconds reopenPauseMax{60000};
};

// What a watch tells its caller, on the caller's thread. Any member may be empty.
struct SocketWatchSink {
  std::function<void(const std::string& url)> opened;  // the socket was opened
  std::function<void(std::string_view bytes)> frame;   // one binary frame it received
  // The socket closed, or went quiet, or the page went away: the page is loaded again.
  std::function<void(const std::string& why)> lost;
};

// How a watch ended.
enum class SocketWatchEnd {
  kCancelled,  // its token
  // The site does not let this page have the socket: the page never opened it on its
  // first load, or the socket's handshake was refused. Not tried again.
  kRefused,
};

struct SocketWatchResult {
  SocketWatchEnd end = SocketWatchEnd::kCancelled;
  std::string why;  // for kRefused
};

// What a watch takes from the shared browser: its connection (kept alive by the pointer;
// a dead one is replaced on the next call), a probe slot for each load, and the charge of
// the first load.
struct SocketWatchBrowser {
  std::function<Result<std::shared_ptr<DevToolsConnection>>(const utils::CancelToken&)> connect;
  std::function<scheduler::ProbeSlots::Slot(const utils::CancelToken&)> slot;
  std::function<void()> chargeFirstLoad;
};

// Holds a page at `plan.pageUrl` in a browser context of its own and hands every binary
// frame of its watched socket to `sink`, until `cancel`; blocks the calling thread all
// along. Gives up only when the site refuses the socket (see SocketWatchEnd); everything
// else (a closed socket, a quiet one, a page or a browser that went away) loads the page
// again. Its context is disposed of when it returns.
[[nodiscard]] SocketWatchResult watchPageSocket(const utils::CancelToken& cancel, const SocketWatchPlan& plan,
                                                const SocketWatchSink& sink, const SocketWatchBrowser& browser);

// The bytes of base64 text; empty when it is not base64.
[[nodiscard]] std::string decodeBase64(std::string_view text);

}  // namespace ombrix::browser
