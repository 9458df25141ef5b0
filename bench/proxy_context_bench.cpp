// What one more proxy costs the browser: a browser context of its own in the one shared
// browser (Target.createBrowserContext with proxyServer), or a second browser started
// with its own --proxy-server. Each way reads the same live-room page of the local fake
// Douyin through a real tinyproxy (127.0.0.2) and a real microsocks (127.0.0.3), kept
// pages and all, as the probes do; the figures are the browser trees' PSS and CPU time
// after the first proxy's reads and after the second's, and their difference. Prints
// figures; not a test.
//
//   proxy_context_bench [reads]      default 10 reads through each proxy

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/config/proxy_list.h"
#include "core/log/logger.h"
#include "core/service/douyin/read_plans.h"
#include "core/service/douyin/stream_data.h"
#include "platform/process_cpu.h"
#include "support/live_room_page.h"
#include "support/local_server.h"
#include "support/local_proxy_posix.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace {

using namespace ombrix;

struct Tree {
  double pssMb = 0;
  double cpuSeconds = 0;
  int processes = 0;
};

// The browsers' trees now (each browser and every process below it).
Tree treeOf(const std::vector<int>& browsers) {
  Tree out;
  const auto all = test::listProcesses();
  for (int pid : browsers) {
    std::vector<int> pids = {pid};
    for (const auto& p : test::descendantsOf(pid, all)) pids.push_back(p.pid);
    for (int p : pids) out.pssMb += static_cast<double>(test::pssKb(p)) / 1024.0;
    out.processes += static_cast<int>(pids.size());
    out.cpuSeconds += platform::treeCpuSeconds(pid).value_or(0);
  }
  return out;
}

std::unique_ptr<browser::SharedBrowser> sharedWith(std::optional<config::ProxyAddress> proxy) {
  browser::SharedBrowserOptions options;
  options.settings = [proxy] {
    browser::BrowserSettings settings = browser::settingsFromConfig(*config::current());
    settings.network.proxy = proxy;
    settings.switches.set("proxy-bypass-list", "<-loopback>");
    return settings;
  };
  options.maxProbes = 2;
  auto shared = std::make_unique<browser::SharedBrowser>(std::move(options));
  shared->hold(true);
  return shared;
}

// `reads` reads of the room page in `shared`, in contexts that go through `proxyServer`
// (empty: the browser's own); false when one gave no page.
bool readRoom(browser::SharedBrowser& shared, const std::string& link, const std::string& proxyServer, int reads) {
  bool ok = true;
  for (int i = 0; i < reads; ++i) {
    browser::ReadPlan plan = douyin::roomPageReadPlan({});
    plan.proxyServer = proxyServer;
    plan.proxyBypassList = "<-loopback>";
    auto page = shared.render(utils::CancelToken(), link, plan);
    ok = page.ok() && page.value().find("测试主播") != std::string::npos && ok;
  }
  return ok;
}

void print(const char* way, const Tree& one, const Tree& two, bool ok) {
  std::printf("%-34s %8.0f %8.0f %+8.0f %7.2f %7.2f %+7.2f %3d %3d %s\n", way, one.pssMb, two.pssMb,
              two.pssMb - one.pssMb, one.cpuSeconds, two.cpuSeconds, two.cpuSeconds - one.cpuSeconds, one.processes,
              two.processes, ok ? "" : "(a read failed)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  log::setEchoToStdout(false);
  log::toStandardError();
  std::freopen("/dev/null", "w", stderr);
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  test::LocalProxy http(test::LocalProxy::Kind::kHttp, "127.0.0.2");
  test::LocalProxy socks(test::LocalProxy::Kind::kSocks5, "127.0.0.3");
  if (!http.ready() || !socks.ready()) {
    std::printf("tinyproxy and microsocks are needed (scripts/install-deps.sh test)\n");
    return 1;
  }
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::LocalServer pages;
  std::mutex peersMutex;
  std::set<std::string> peers;
  test::LiveRoomPageOptions room;
  room.status = 4;
  const std::string html = test::liveRoomPage(room);
  pages.server().Get("/7370000000", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(peersMutex);
      peers.insert(req.remote_addr);
    }
    res.set_content(html, "text/html; charset=utf-8");
  });
  pages.start();
  const std::string link = "http://localhost:" + std::to_string(pages.port()) + "/7370000000";
  const auto first = config::parseProxyAddress(http.url());
  const auto second = config::parseProxyAddress(socks.url());

  std::printf("a second proxy in the browser: %d reads of a live-room page through each of two proxies\n"
              "(PSS: the browser trees' summed, MB; CPU: their CPU seconds, start included; after the\n"
              " first proxy's reads, after the second's, and the difference: what the second proxy cost)\n",
              reads);
  std::printf("%-34s %8s %8s %8s %7s %7s %7s %3s %3s\n", "way", "PSS 1", "PSS 2", "+PSS", "CPU 1", "CPU 2", "+CPU",
              "p1", "p2");
  {
    // A context per proxy, in one browser started with the first as its own.
    auto shared = sharedWith(first);
    bool ok = readRoom(*shared, link, "", reads);
    const int pid = shared->browserPid().value_or(0);
    const Tree one = treeOf({pid});
    ok = readRoom(*shared, link, second->forChromium(), reads) && ok;
    print("context per proxy (one browser)", one, treeOf({pid}), ok);
  }
  {
    // A browser per proxy.
    auto a = sharedWith(first);
    bool ok = readRoom(*a, link, "", reads);
    const int pidA = a->browserPid().value_or(0);
    const Tree one = treeOf({pidA});
    auto b = sharedWith(second);
    ok = readRoom(*b, link, "", reads) && ok;
    print("browser per proxy", one, treeOf({pidA, b->browserPid().value_or(0)}), ok);
  }
  std::string seen;
  for (const std::string& peer : peers) seen += " " + peer;
  std::printf("the page server saw:%s\n", seen.c_str());
  return 0;
}
