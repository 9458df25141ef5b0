#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/browser/headless_browser.h"
#include "core/browser/page_fetch.h"
#include "core/browser/page_read.h"
#include "core/browser/page_socket.h"
#include "core/error.h"
#include "core/metrics/metric.h"
#include "core/scheduler/browser_cpu_budget.h"
#include "core/scheduler/probe_slots.h"
#include "core/scheduler/request_budget.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

struct SharedBrowserOptions {
  // Read at each launch, so that a browser started after config.ini was read uses it.
  std::function<BrowserSettings()> settings;
  int maxProbes = scheduler::defaultProbeSlots();
  // How long the browser stays up with no probe while not held.
  std::chrono::milliseconds idleEnd{60000};
  // The budget the page loads spend (with the requests of the page that the plan counts)
  // and hear of blocked pages; null: none.
  scheduler::RequestBudget* budget = nullptr;
  // The CPU share the renders that wait for the budget may use: they wait for a turn of
  // it first, and each render's cost (the browser tree's CPU time) is told to it; null:
  // none.
  scheduler::BrowserCpuBudget* cpuBudget = nullptr;
  // Where the renders measured for it and the browser's CPU time are counted; null: not.
  metrics::Counter* renders = nullptr;
  metrics::Counter* renderCpuSeconds = nullptr;
};

// The program's one browser. Started by the first probe that needs it; every probe reads
// in a page of a browser context that no other probe uses at the same time: one an
// earlier probe left (on a blank document, its cookies and site storage cleared), or a
// fresh one; a page is closed with its context after an error or a refused read, and
// after some dozens of reads. A browser that dies or stops answering is ended and the
// next probe starts a new one; the probes in flight on it fail. It ends once nobody
// holds it and no probe has run for `idleEnd`, and at the latest with this object.
//
// Threads: render() from any number of threads; a housekeeping thread of its own ends
// an idle browser. The lock is never held while waiting for the browser.
class SharedBrowser {
 public:
  explicit SharedBrowser(SharedBrowserOptions options);
  ~SharedBrowser();
  SharedBrowser(const SharedBrowser&) = delete;
  SharedBrowser& operator=(const SharedBrowser&) = delete;

  // One probe: waits for a read of the budget and a probe slot (cancellable by `cancel`,
  // and not counted against the probe's limit), then reads `url` under `plan.limit`.
  // The page's own requests that the plan counts are charged to the budget, and a page
  // the plan judges blocked (or not) is reported to it.
  [[nodiscard]] Result<std::string> render(const utils::CancelToken& cancel, const std::string& url,
                                           const ReadPlan& plan);

  // A GET of `url` by the fetch() of a page kept at `pageUrl`, so that the site's own
  // scripts add to it what they add to their requests; under `plan.limit` (after the
  // budget's read, unless the caller holds it). The page is opened when none is kept, in
  // a browser context that only these fetches use: the site's cookies and storage stay
  // in it, nobody else's come in; between fetches it is frozen, and its own requests are
  // held. Its opening is charged to the budget, its requests wait for their turns, and a
  // page or an answer the plan judges blocked is reported and closes it. Never fails: an
  // error is an answer with status 0.
  [[nodiscard]] PageFetchAnswer fetchInPage(const utils::CancelToken& cancel, const std::string& pageUrl,
                                            const std::string& url, const PageFetchPlan& plan);

  // Loads a page at `plan.pageUrl` in a browser context of its own for the address of
  // one of its sockets (see findPageSocket). Its load is charged to the budget when
  // `charged`; its requests are not (they do not go out).
  [[nodiscard]] PageSocketResult findSocket(const utils::CancelToken& cancel, const PageSocketPlan& plan,
                                            bool charged);

  // While held (detection runs) the browser is not ended for being idle.
  void hold(bool held);
  // Ends the browser now; probes in flight fail. The next probe starts a new one.
  void shutdown();

  // Of the running browser, for tests and benchmarks.
  [[nodiscard]] std::optional<int> browserPid() const;
  [[nodiscard]] int probesInFlight() const { return slots_.inUse(); }
  // The probes' browser contexts and their page targets open right now, kept pages
  // included (none: no browser).
  // The page Chromium opens by itself at start lives in the default context and is not
  // counted: it is not a probe's.
  struct OpenCounts {
    int contexts = 0;
    int pages = 0;
  };
  [[nodiscard]] Result<OpenCounts> openCounts();

 private:
  struct Instance;
  struct Running;  // a probe or fetch under way, from its slot (or read) to its end

  [[nodiscard]] Result<std::shared_ptr<Instance>> instance(const utils::CancelToken& token);
  void retire(const std::shared_ptr<Instance>& instance);
  // `plan` with its counted requests spending the budget, under the probe's `token`;
  // `documentPaid`: the read taken for the probe paid for its first document.
  [[nodiscard]] ReadPlan budgeted(const ReadPlan& plan, const utils::CancelToken& token, bool documentPaid) const;
  // A page at `pageUrl` for fetchInPage, opened in a probe slot.
  [[nodiscard]] Result<SitePage> openSitePage(const std::shared_ptr<Instance>& instance,
                                              const utils::CancelToken& token, const std::string& pageUrl,
                                              const ReadPlan& open);
  // A kept page at `pageUrl` fit for another fetch, if there is one.
  [[nodiscard]] std::optional<SitePage> takeSitePage(Instance& instance, const std::string& pageUrl,
                                                     const PageFetchPlan& plan);
  // Closes a page; a browser that does not answer that is replaced.
  void closeSitePage(const std::shared_ptr<Instance>& instance, const SitePage& page);
  // Tells the CPU budget what the browser used since the last render that ended on it.
  void measureRender(Instance& instance);
  void housekeeping();

  SharedBrowserOptions options_;
  scheduler::ProbeSlots slots_;

  std::mutex launchMutex_;  // one launch at a time; taken before mutex_

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::shared_ptr<Instance> current_;
  int running_ = 0;  // probes between their slot and their end
  bool held_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point lastUse_ = std::chrono::steady_clock::now();

  std::thread housekeeper_;  // last
};

}  // namespace ombrix::browser
