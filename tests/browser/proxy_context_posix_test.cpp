// A probe behind one of several proxies reads in a browser context of that proxy's, in
// the one shared browser: a real tinyproxy (127.0.0.2) and a real microsocks (127.0.0.3),
// a page server that tells whom it saw, and each proxy's kept page reused only for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/config/proxy_address.h"
#include "core/log/logger.h"
#include "support/local_proxy_posix.h"
#include "support/local_server.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;
using test::LocalProxy;

TEST(ProxyContext, EachProxysProbesReadThroughItInContextsOfTheirOwn) {
  log::setEchoToStdout(false);
  LocalProxy http(LocalProxy::Kind::kHttp, "127.0.0.2");
  LocalProxy socks(LocalProxy::Kind::kSocks5, "127.0.0.3");
  ASSERT_TRUE(http.ready()) << "tinyproxy (scripts/install-deps.sh test)";
  ASSERT_TRUE(socks.ready()) << "microsocks (scripts/install-deps.sh test)";
  test::LocalServer pages;
  pages.server().Get("/who", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<html><body>peer=[" + req.remote_addr + "]</body></html>", "text/html");
  });
  pages.start();
  // localhost: a name both proxies resolve themselves.
  const std::string who = "http://localhost:" + std::to_string(pages.port()) + "/who";

  SharedBrowserOptions options;
  // The defaults, whatever an earlier test left as the process-wide configuration.
  const config::Config defaults = *config::parse("");
  options.settings = [defaults] { return settingsFromConfig(defaults); };
  options.maxProbes = 2;
  SharedBrowser shared(options);
  shared.hold(true);
  auto peerThrough = [&](const std::string& proxyServer) -> std::string {
    ReadPlan plan;
    plan.limit = 60s;
    plan.settle = 2s;
    plan.proxyServer = proxyServer;
    plan.proxyBypassList = "<-loopback>";  // the page server is on loopback
    auto page = shared.render({}, who, plan);
    if (!page.ok()) return page.error().message();
    const auto at = page.value().find("peer=[");
    return at == std::string::npos ? page.value() : page.value().substr(at + 6, page.value().find(']', at) - at - 6);
  };
  const std::string viaHttp = config::parseProxyAddress(http.url())->forChromium();
  const std::string viaSocks = config::parseProxyAddress(socks.url())->forChromium();
  EXPECT_EQ(peerThrough(viaHttp), "127.0.0.2");
  // The HTTP proxy's kept page is not taken for the other proxy's probe ...
  EXPECT_EQ(peerThrough(viaSocks), "127.0.0.3");
  // ... and is taken again for its own.
  EXPECT_EQ(peerThrough(viaHttp), "127.0.0.2");
  EXPECT_EQ(peerThrough(""), "127.0.0.1");  // the browser's own way: none here
  auto open = shared.openCounts();
  ASSERT_TRUE(open.ok()) << open.error().message();
  EXPECT_EQ(open->contexts, 2);  // one kept page per probe slot: the oldest way's made room
}

}  // namespace
}  // namespace ombrix::browser
