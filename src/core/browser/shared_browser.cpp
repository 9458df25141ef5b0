#include "core/browser/shared_browser.h"

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/browser/browser_launch.h"
#include "core/browser/browser_process.h"
#include "core/browser/devtools_client.h"
#include "core/browser/devtools_connection.h"
#include "core/log/logger.h"
#include "platform/chrome_locator.h"
#include "platform/process_cpu.h"

namespace ombrix::browser {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// How often the housekeeper looks at an idle browser.
constexpr auto kHousekeepingTick = std::chrono::seconds(1);
// The polite close before the kill.
constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
// Reads in one kept page before it is closed and the next probe opens a fresh one: a
// long-lived page would carry its renderer's growth for ever.
constexpr int kReadsPerPage = 50;

}  // namespace

// One running browser with the connection its probes share. Probes keep it alive while
// they use it, so a browser that is being replaced goes only after its last probe.
struct SharedBrowser::Instance {
  std::unique_ptr<BrowserProcess> process;
  std::unique_ptr<DevToolsConnection> connection;
  // The browser tree's CPU time when a render last ended on it (its start excluded), and
  // the renders that ended since; under SharedBrowser::mutex_.
  std::optional<double> cpuSeen;
  int rendersSince = 0;
  // Pages of probes that ended, for the next probes (at most one per probe slot); under
  // SharedBrowser::mutex_.
  std::vector<ProbePage> idlePages;
  // Pages kept on a site's document for fetches, by the page's address; under
  // SharedBrowser::mutex_.
  std::map<std::string, std::vector<SitePage>> sitePages;

  ~Instance() {
    connection.reset();  // joins the reader before the process and its pipes go
    if (process) process->end(kCloseGrace);
  }
};

struct SharedBrowser::Running {
  explicit Running(SharedBrowser& self) : self(self) {
    std::lock_guard lock(self.mutex_);
    ++self.running_;
  }
  ~Running() {
    std::lock_guard lock(self.mutex_);
    --self.running_;
    self.lastUse_ = Clock::now();
    self.changed_.notify_all();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  SharedBrowser& self;
};

SharedBrowser::SharedBrowser(SharedBrowserOptions options)
    : options_(std::move(options)),
      slots_(options_.maxProbes),
      housekeeper_([this] { housekeeping(); }) {}

SharedBrowser::~SharedBrowser() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (housekeeper_.joinable()) housekeeper_.join();
  shutdown();
}

Result<std::shared_ptr<SharedBrowser::Instance>> SharedBrowser::instance(const utils::CancelToken& token) {
  {
    std::lock_guard lock(mutex_);
    if (current_ && !current_->connection->broken()) return current_;
  }
  std::lock_guard launching(launchMutex_);
  std::shared_ptr<Instance> old;
  {
    std::lock_guard lock(mutex_);
    if (current_ && !current_->connection->broken()) return current_;
    old = std::move(current_);  // dead: replaced below
  }
  if (old) {
    OLOG("⚠️ 浏览器已退出，重新启动");
    old->process->kill();
    old.reset();
  }
  BrowserSettings settings = options_.settings ? options_.settings() : BrowserSettings();
  if (!settings.chromePath.empty() && !platform::isRunnableFile(settings.chromePath)) {
    OLOG("⚠️ chrome_path 不是可运行的程序，改在默认位置查找: {}", settings.chromePath);
  }
  auto executable = platform::findChrome(settings.chromePath, settings.candidates);
  if (!executable) return Error("no Chrome or Chromium found");
  SwitchSet switches = settings.switches;
  if (auto e = addNetworkSwitches(settings.network, switches)) return *e;
  auto process = launchBrowser(*executable, std::move(switches), token);
  if (!process.ok()) return process.error();
  auto fresh = std::make_shared<Instance>();
  fresh->process = std::move(process).value();
  fresh->connection = std::make_unique<DevToolsConnection>(fresh->process->channel());
  // The first answer shows that the browser is up and speaks DevTools.
  auto version = fresh->connection->call(token, "Browser.getVersion");
  if (!version.ok()) return version.error();
  fresh->cpuSeen = platform::treeCpuSeconds(fresh->process->pid());
  std::lock_guard lock(mutex_);
  current_ = fresh;
  return fresh;
}

void SharedBrowser::retire(const std::shared_ptr<Instance>& instance) {
  {
    std::lock_guard lock(mutex_);
    if (current_ != instance) return;
    current_.reset();
  }
  OLOG("⚠️ 浏览器已退出或无响应，下次检测时重新启动");
  // Wakes every probe still waiting on it; the last one to let go reaps it.
  instance->process->kill();
}

ReadPlan SharedBrowser::budgeted(const ReadPlan& plan, const utils::CancelToken& token, bool documentPaid) const {
  scheduler::RequestBudget* budget = plan.budget != nullptr ? plan.budget : options_.budget;
  if (!budget || !plan.countsAgainstBudget) return plan;
  ReadPlan out = plan;
  const bool wait = plan.waitForBudget;
  // The first document is the page itself, whose read the probe took (unless it took
  // none); later ones (redirects, frames) are charged.
  out.onDocumentRequest = [budget, counts = plan.countsAgainstBudget, outer = plan.onDocumentRequest,
                           seen = documentPaid ? 0 : 1](const std::string& url) mutable {
    if (outer) outer(url);
    if (counts(url) && seen++ > 0) budget->charge(1);
  };
  // The page's other requests to the budgeted hosts wait for their turns, so that a
  // render asks no faster than the rate; a user's own action is charged, not held.
  out.takeTurn = [budget, token, wait] {
    if (wait) return budget->takeTurn(token);
    budget->charge(1);
    return true;
  };
  return out;
}

Result<std::string> SharedBrowser::render(const utils::CancelToken& cancel, const std::string& url,
                                          const ReadPlan& plan) {
  // The CPU turn comes first of all: a render waiting for it holds nothing that the
  // HTTP reads need.
  if (options_.cpuBudget && plan.waitForBudget && !options_.cpuBudget->waitTurn(cancel)) {
    return cancelError(cancel);
  }
  // The budget before the slot, always in this order: a read waits for its turn without
  // keeping a browser slot from the reads ahead of it.
  scheduler::RequestBudget* budget = plan.budget != nullptr ? plan.budget : options_.budget;
  scheduler::RequestBudget::Read read;
  if (budget && plan.waitForBudget) {
    read = budget->acquire(cancel);
    if (!read.held()) return cancelError(cancel);
  }
  scheduler::ProbeSlots::Slot slot = slots_.acquire(cancel);
  if (!slot.held()) return cancelError(cancel);
  Running inUse(*this);

  utils::CancelToken limited = cancel.childWithTimeout(plan.limit);
  auto browser = instance(limited);
  if (!browser.ok()) return browser.error();
  Instance& running = *browser.value();
  std::optional<ProbePage> kept;
  {
    std::lock_guard lock(mutex_);
    // Only a page whose context goes the same way to the site.
    for (auto it = running.idlePages.rbegin(); it != running.idlePages.rend(); ++it) {
      if (it->proxyServer != plan.proxyServer) continue;
      kept = std::move(*it);
      running.idlePages.erase(std::next(it).base());
      break;
    }
  }
  bool answered = true;
  Result<std::string> page =
      readPage(*running.connection, limited, url, budgeted(plan, limited, plan.waitForBudget), kept, kReadsPerPage,
               answered);
  if (!answered) retire(browser.value());
  if (options_.cpuBudget) measureRender(*browser.value());
  const bool blocked = page.ok() && plan.blocked && plan.blocked(page.value());
  if (budget && page.ok() && plan.blocked) {
    if (blocked) {
      budget->reportBlocked();
    } else {
      budget->reportGood();
    }
  }
  // A page that was shown a refusal may carry what marked it: it is not read in again.
  if (kept && blocked) {
    (void)closeProbePage(*running.connection, *kept);
    kept.reset();
  }
  if (kept) {
    // At most one kept page per probe slot: pages of other ways to the site (other
    // proxies) are not taken by this way's probes, so the oldest one makes room.
    std::optional<ProbePage> oldest;
    {
      std::lock_guard lock(mutex_);
      if (current_ == browser.value()) {
        running.idlePages.push_back(std::move(*kept));
        if (static_cast<int>(running.idlePages.size()) > std::max(1, options_.maxProbes)) {
          oldest = std::move(running.idlePages.front());
          running.idlePages.erase(running.idlePages.begin());
        }
      }
    }
    if (oldest) (void)closeProbePage(*running.connection, *oldest);  // outside the lock: it waits for the browser
  }
  return page;
}

PageFetchAnswer SharedBrowser::fetchInPage(const utils::CancelToken& cancel, const std::string& pageUrl,
                                           const std::string& url, const PageFetchPlan& plan) {
  auto failed = [](const Error& error) { return PageFetchAnswer{0, {}, error.message()}; };
  // As a probe's: the wait for the read is the caller's, the limit counts from there.
  scheduler::RequestBudget* budget = plan.open.budget != nullptr ? plan.open.budget : options_.budget;
  scheduler::RequestBudget::Read read;
  if (budget && !plan.readHeld) {
    read = budget->acquire(cancel);
    if (!read.held()) return failed(cancelError(cancel));
  }
  Running inUse(*this);
  utils::CancelToken limited = cancel.childWithTimeout(plan.limit);
  auto browser = instance(limited);
  if (!browser.ok()) return failed(browser.error());
  Instance& running = *browser.value();
  // A page is kept by the way it goes to the site too.
  const std::string keptAs = (plan.keptAs.empty() ? pageUrl : plan.keptAs) +
                             (plan.open.proxyServer.empty() ? "" : " via " + plan.open.proxyServer);
  std::optional<SitePage> site = takeSitePage(running, keptAs, plan);
  if (!site) {
    auto opened = openSitePage(browser.value(), limited, pageUrl, plan.open);
    if (!opened.ok()) return failed(opened.error());
    site = std::move(opened).value();
  }
  bool clean = false;
  PageFetchAnswer answer = fetchFromPage(*running.connection, limited, site->page, url, plan.maxBody, clean);
  ++site->fetches;
  // Only answers are reported; a fetch that was cancelled or ran out of time says nothing.
  const bool blocked = clean && plan.blocked && plan.blocked(answer);
  if (budget && !plan.readHeld && clean && plan.blocked) {
    if (blocked) {
      budget->reportBlocked();
    } else {
      budget->reportGood();
    }
  }
  // A fetch the page itself could not make may come from a page that is no longer the
  // site's (its script went elsewhere): the next one opens a fresh page.
  if (!clean || blocked || answer.status == 0) {
    closeSitePage(browser.value(), *site);
    return answer;
  }
  freezePage(*running.connection, site->page);
  {
    std::lock_guard lock(mutex_);
    std::vector<SitePage>& kept = running.sitePages[keptAs];
    if (current_ == browser.value() && static_cast<int>(kept.size()) < std::max(1, options_.maxProbes)) {
      kept.push_back(std::move(*site));
      return answer;
    }
  }
  closeSitePage(browser.value(), *site);
  return answer;
}

std::optional<SitePage> SharedBrowser::takeSitePage(Instance& instance, const std::string& pageUrl,
                                                    const PageFetchPlan& plan) {
  std::vector<SitePage> stale;
  std::optional<SitePage> fit;
  {
    std::lock_guard lock(mutex_);
    std::vector<SitePage>& kept = instance.sitePages[pageUrl];
    while (!kept.empty() && !fit) {
      SitePage page = std::move(kept.back());
      kept.pop_back();
      if (page.fetches >= plan.fetchesPerPage || Clock::now() - page.opened >= plan.pageLife) {
        stale.push_back(std::move(page));
      } else {
        fit = std::move(page);
      }
    }
  }
  // Outside the lock: closing waits for the browser.
  for (const SitePage& page : stale) (void)closeProbePage(*instance.connection, page.page);
  return fit;
}

Result<SitePage> SharedBrowser::openSitePage(const std::shared_ptr<Instance>& instance,
                                             const utils::CancelToken& token, const std::string& pageUrl,
                                             const ReadPlan& open) {
  // Opening is a render: it takes a probe slot like any other.
  scheduler::ProbeSlots::Slot slot = slots_.acquire(token);
  if (!slot.held()) return cancelError(token);
  ReadPlan plan = budgeted(open, token, false);
  plan.keepDocument = true;
  std::optional<ProbePage> kept;
  bool answered = true;
  Result<std::string> html = readPage(*instance->connection, token, pageUrl, plan, kept, INT_MAX, answered);
  if (!answered) retire(instance);
  if (!html.ok()) return html.error();
  const bool blocked = open.blocked && open.blocked(html.value());
  scheduler::RequestBudget* budget = open.budget != nullptr ? open.budget : options_.budget;
  if (budget && open.blocked) {
    if (blocked) {
      budget->reportBlocked();
    } else {
      budget->reportGood();
    }
  }
  if (!kept) return Error("the page at " + pageUrl + " could not be kept");
  OLOG("🌐 已打开 {} 用于页面内请求", pageUrl);
  SitePage page{std::move(*kept), Clock::now(), 0};
  if (blocked) {
    closeSitePage(instance, page);
    return Error("the page at " + pageUrl + " is what the site shows a reader it blocks");
  }
  return page;
}

void SharedBrowser::closeSitePage(const std::shared_ptr<Instance>& instance, const SitePage& page) {
  if (!closeProbePage(*instance->connection, page.page)) retire(instance);
}

void SharedBrowser::measureRender(Instance& instance) {
  // Read outside the lock: it lists every process.
  const std::optional<double> now = platform::treeCpuSeconds(instance.process->pid());
  if (options_.renders) options_.renders->add();
  double cost = 0;
  {
    std::lock_guard lock(mutex_);
    ++instance.rendersSince;
    if (!now || !instance.cpuSeen || *now < *instance.cpuSeen) {
      instance.cpuSeen = now;  // a fresh start for the next reading
      instance.rendersSince = 0;
      return;
    }
    // Renders overlap: what the tree used since the last reading is shared among the
    // renders that ended since, which averages out over a few of them.
    cost = (*now - *instance.cpuSeen) / instance.rendersSince;
    if (options_.renderCpuSeconds) options_.renderCpuSeconds->add(*now - *instance.cpuSeen);
    instance.cpuSeen = now;
    instance.rendersSince = 0;
  }
  options_.cpuBudget->noteRenderCost(cost);
}

PageSocketResult SharedBrowser::findSocket(const utils::CancelToken& cancel, const PageSocketPlan& plan,
                                           bool charged) {
  Running inUse(*this);  // not ended for being idle while it looks
  PageSocketBrowser browser;
  browser.connect = [this](const utils::CancelToken& token) -> Result<std::shared_ptr<DevToolsConnection>> {
    auto running = instance(token);
    if (!running.ok()) return running.error();
    // The connection keeps its browser alive for as long as the look holds it.
    return std::shared_ptr<DevToolsConnection>(running.value(), running.value()->connection.get());
  };
  browser.slot = [this](const utils::CancelToken& token) { return slots_.acquire(token); };
  if (charged && options_.budget) browser.chargeLoad = [this] { options_.budget->charge(1); };
  return findPageSocket(cancel, plan, browser);
}

void SharedBrowser::hold(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
  lastUse_ = Clock::now();
  changed_.notify_all();
}

void SharedBrowser::shutdown() {
  std::shared_ptr<Instance> ending;
  {
    std::lock_guard lock(mutex_);
    ending = std::move(current_);
  }
  if (!ending) return;
  // Probes in flight see the pipe close and fail; whoever lets go last reaps it.
  if (ending.use_count() > 1) ending->process->kill();
  ending.reset();
}

void SharedBrowser::housekeeping() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    changed_.wait_for(lock, kHousekeepingTick);
    if (stopping_ || !current_ || held_ || running_ > 0) continue;
    if (Clock::now() - lastUse_ < options_.idleEnd) continue;
    std::shared_ptr<Instance> idle = std::move(current_);
    lock.unlock();
    OLOG("🌐 浏览器空闲，已关闭");
    idle.reset();
    lock.lock();
  }
}

std::optional<int> SharedBrowser::browserPid() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->process->pid();
}

Result<SharedBrowser::OpenCounts> SharedBrowser::openCounts() {
  std::shared_ptr<Instance> browser;
  {
    std::lock_guard lock(mutex_);
    browser = current_;
  }
  if (!browser) return OpenCounts{};
  utils::CancelToken limited = utils::CancelToken().childWithTimeout(std::chrono::seconds(5));
  auto contexts = browser->connection->call(limited, "Target.getBrowserContexts");
  if (!contexts.ok()) return contexts.error();
  auto targets = browser->connection->call(limited, "Target.getTargets");
  if (!targets.ok()) return targets.error();
  std::set<std::string> probeContexts;
  for (const json& id : contexts->value("browserContextIds", json::array())) {
    if (id.is_string()) probeContexts.insert(id.get<std::string>());
  }
  OpenCounts counts;
  counts.contexts = static_cast<int>(probeContexts.size());
  for (const json& target : targets->value("targetInfos", json::array())) {
    // A hidden page (a watch's) is listed as "other".
    const std::string type = target.value("type", "");
    if ((type == "page" || type == "other") && probeContexts.contains(target.value("browserContextId", ""))) {
      ++counts.pages;
    }
  }
  return counts;
}

}  // namespace ombrix::browser
