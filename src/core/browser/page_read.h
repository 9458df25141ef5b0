#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/browser/devtools_connection.h"
#include "core/error.h"
#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix::browser {

// When a probe reads its page. The page is read as soon as the answer is in it; failing
// that, once no network request has been in flight for `quiet` after the load event;
// and never later than `settle` after the load event.
// A cookie a page's fresh context is given before its first load.
struct PageCookie {
  std::string name;
  std::string value;
  std::string domain;  // ".douyin.com": the site and its subdomains
};

struct ReadPlan {
  std::chrono::milliseconds limit{25000};  // the probe's own limit, from its slot on
  std::chrono::milliseconds settle{5000};
  std::chrono::milliseconds quiet{1000};
  std::chrono::milliseconds poll{250};     // how often the answer is looked for
  // A script expression that is true once the answer may be in the page (cheap, runs
  // in the page); `ready` then confirms it on the document text. Empty: no early read.
  std::string readyScript;
  std::function<bool(const std::string& html)> ready;
  // Every document request of the page (the first, its redirects, its frames), by
  // address, on the reading thread as it starts.
  std::function<void(const std::string& url)> onDocumentRequest;
  // The site's own hosts, whose requests a request budget counts (not its CDNs): as a
  // test of an address, and as DevTools Fetch URL patterns. The page's other requests
  // to them are held until `takeTurn` grants one (false: the probe is over, the request
  // fails). Any of these may be empty.
  std::function<bool(const std::string& url)> countsAgainstBudget;
  std::vector<std::string> budgetUrlPatterns;
  std::function<bool()> takeTurn;
  // Whether a page read is what the site shows a reader it blocks.
  std::function<bool(const std::string& html)> blocked;
  // False for a user's own action (adding a streamer): it does not queue behind the
  // checks waiting for the budget; its counted requests are all charged instead.
  bool waitForBudget = true;
  // Resource types (DevTools names) the page is not given: a read needs the document and
  // its scripts, not the pictures, sounds, fonts and styles that make most of a real
  // page's weight and the renderer's work. Empty: the page loads everything.
  std::vector<std::string> skippedTypes{"Image", "Media", "Font", "Stylesheet"};
  // The page is kept on the document it read, with its cookies and storage, for the
  // site's own scripts to be used afterwards (a page that signs requests), not for
  // another read. What the plan intercepts stays intercepted, and nothing answers it
  // until the page is watched again.
  bool keepDocument = false;
  // Set in the page's fresh context before it loads (secure, HTTP only): a page that
  // acts for a user who has logged in. Never logged. Empty: the context's own only.
  std::vector<PageCookie> cookies;
  // The way to the site of a probe for a streamer behind one of several proxies: the
  // proxy its fresh context goes through (as Chromium's proxyServer takes it, no
  // credentials) and that address's request budget, instead of the browser's own
  // (--proxy-server) and the shared browser's budget. Empty, null: those.
  std::string proxyServer;
  scheduler::RequestBudget* budget = nullptr;
  // With proxyServer: what its context reaches past it (Chromium's bypass rules; a
  // benchmark's "<-loopback>" sends even loopback through it). Empty: Chromium's own.
  std::string proxyBypassList;
};

// A probe's page, in a browser context of its own, kept open for the next probe: a page
// opened for every read starts a renderer process for it, which costs the browser about
// as much CPU as a real user page's own work.
struct ProbePage {
  std::string contextId;
  std::string targetId;
  std::string sessionId;
  int reads = 0;  // done in it so far
  std::string proxyServer;  // its context's (empty: the browser's own)
};

// In `page` when it holds one, else in a fresh browser context of the connected
// browser: loads `url`, waits as `plan` says and returns the whole document; service
// workers never answer the page's requests. Afterwards `page` holds the page for the next
// probe, left on a blank document with its context's cookies and the storage of the
// sites it showed (service workers too) cleared (or as it is, when the plan keeps its
// document); or nothing, its context (page, cookies,
// storage, cache) disposed of: after an error, a command that ran out of time, or
// `readsPerPage` reads. A context whose creation is answered only after the probe gave up
// is disposed of too. `answered` tells whether the browser still answered at the end
// (false: it should be replaced): it did not answer the disposal, or a command ran out of
// time and a plain question after it went unanswered too.
[[nodiscard]] Result<std::string> readPage(DevToolsConnection& connection, const utils::CancelToken& token,
                                           const std::string& url, const ReadPlan& plan,
                                           std::optional<ProbePage>& page, int readsPerPage, bool& answered);

// Disposes of a kept page's context; false when the browser did not answer.
bool closeProbePage(DevToolsConnection& connection, const ProbePage& page);

// For a Target.createBrowserContext call: a context whose creation is answered after
// the call gave up is nobody's, and is disposed of as soon as the answer comes.
// `connection` must outlive the call's late answer (it does: it holds it).
[[nodiscard]] DevToolsConnection::LateAnswer disposeLateContext(DevToolsConnection& connection);

}  // namespace ombrix::browser
