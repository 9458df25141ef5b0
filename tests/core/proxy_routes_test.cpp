// [network] proxies: the addresses read (commas and blanks, bad ones named by their
// place, never echoed), streamers spread over them stably, each address with a budget
// of its own, and ffmpeg given an http:// proxy when the streams are to go through one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/proxy_list.h"
#include "core/detector/stream_proxy.h"
#include "core/media/ffmpeg_args.h"
#include "core/scheduler/proxy_routes.h"
#include "core/scheduler/proxy_spread.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> keysOf(const std::vector<config::ProxyAddress>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(config::proxyKey(p));
  return out;
}

TEST(ProxyList, ReadsCommasAndBlanksAndNamesBadAddressesByTheirPlace) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
    std::vector<int> rejected;
  };
  for (const Case& c : {
           Case{"http://127.0.0.2:3128,socks5h://127.0.0.3:1080",
                {"http://127.0.0.2:3128", "socks5h://127.0.0.3:1080"}, {}},
           Case{"http://127.0.0.2:3128 socks5h://127.0.0.3:1080", {"http://127.0.0.2:3128", "socks5h://127.0.0.3:1080"}, {}},
           Case{" , http://a.example:1 ,,\thttps://b.example:2 ,", {"http://a.example:1", "https://b.example:2"}, {}},
           Case{"ftp://me:hunter2@x.example:21, http://a.example:1", {"http://a.example:1"}, {1}},
           Case{"http://a.example:1 socks4://b.example:2 c.example:3", {"http://a.example:1"}, {2, 3}},
           Case{"http://a.example:1 http://u:p@A.EXAMPLE:1 https://a.example:1", {"http://a.example:1", "https://a.example:1"}, {}},
           Case{"", {}, {}},
       }) {
    SCOPED_TRACE(c.text);
    std::vector<int> rejected;
    EXPECT_EQ(keysOf(config::parseProxyList(c.text, &rejected)), c.keys);
    EXPECT_EQ(rejected, c.rejected);
  }
}

TEST(ProxyList, ConfigJoinsProxyAndProxiesOnceEachAndNeverEchoesABadOne) {
  auto both = config::parse(
      "[network]\nproxy = http://127.0.0.2:3128\nproxies = socks5h://127.0.0.3:1080, http://127.0.0.2:3128\n"
      "proxy_streams = true\n");
  EXPECT_TRUE(both->faults.empty());
  EXPECT_EQ(keysOf(both->network.allProxies()),
            (std::vector<std::string>{"http://127.0.0.2:3128", "socks5h://127.0.0.3:1080"}));
  EXPECT_TRUE(both->network.proxyStreams);
  ASSERT_TRUE(both->network.firstProxy());
  EXPECT_EQ(both->network.firstProxy()->host, "127.0.0.2");

  auto alone = config::parse("[network]\nproxies = socks5h://127.0.0.3:1080 https://127.0.0.4:443\n");
  EXPECT_FALSE(alone->network.proxy);
  ASSERT_TRUE(alone->network.firstProxy());
  EXPECT_EQ(alone->network.firstProxy()->host, "127.0.0.3");
  EXPECT_FALSE(alone->network.proxyStreams);

  auto bad = config::parse("[network]\nproxies = http://127.0.0.2:3128 ftp://me:hunter2@10.0.0.1:21\nproxy_streams = yes please\n");
  EXPECT_EQ(bad->network.allProxies().size(), 1u);
  ASSERT_EQ(bad->faults.size(), 2u);
  EXPECT_EQ(bad->faults[0].key, "proxies");
  const std::string said = bad->faults[0].describe();
  EXPECT_EQ(said.find("hunter2"), std::string::npos) << said;
  EXPECT_EQ(said.find("10.0.0.1"), std::string::npos) << said;
  EXPECT_NE(said.find("第 2 个"), std::string::npos) << said;
  EXPECT_EQ(bad->faults[1].key, "proxy_streams");
}

// 300 streamers' keys, as the detector spreads them (their ids).
std::vector<std::string> streamerKeys() {
  std::vector<std::string> out;
  for (int i = 0; i < 300; ++i) out.push_back("streamer-" + std::to_string(1700000000 + i * 7919));
  return out;
}

TEST(ProxySpread, EachStreamerStaysBehindOneAddressAndAnAddedOneMovesOnlyItsShare) {
  const std::vector<std::string> two = {"http://127.0.0.2:3128", "socks5h://127.0.0.3:1080"};
  const std::vector<std::string> three = {"http://127.0.0.2:3128", "socks5h://127.0.0.3:1080", "http://127.0.0.4:8080"};
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> after;
    double lowestShare;  // of any address, after
    double movedAtMost;  // of all streamers
  };
  for (const Case& c : {
           Case{{two[0]}, two, 0.35, 0.65},              // a second address: about half move to it
           Case{two, three, 0.22, 0.45},                 // a third: about a third
           Case{three, two, 0.35, 0.45},                 // one removed: only its own
           Case{two, {two[1], two[0]}, 0.35, 0.0},       // the same addresses in another order: nobody
       }) {
    std::map<std::string, int> share;
    int moved = 0;
    for (const std::string& key : streamerKeys()) {
      const std::string& was = c.before[scheduler::spreadOver(key, c.before)];
      const std::string& is = c.after[scheduler::spreadOver(key, c.after)];
      EXPECT_EQ(is, c.after[scheduler::spreadOver(key, c.after)]);  // the same every time
      ++share[is];
      if (was != is) {
        ++moved;
        // Moved only to an address that is new, or off one that is gone.
        const bool toNew = std::find(c.before.begin(), c.before.end(), is) == c.before.end();
        const bool offGone = std::find(c.after.begin(), c.after.end(), was) == c.after.end();
        EXPECT_TRUE(toNew || offGone) << key << ": " << was << " -> " << is;
      }
    }
    ASSERT_EQ(share.size(), c.after.size());
    for (const auto& [address, n] : share) EXPECT_GE(n, c.lowestShare * 300) << address;
    EXPECT_LE(moved, c.movedAtMost * 300);
  }
  EXPECT_EQ(scheduler::spreadOver("anyone", {}), 0u);
  EXPECT_EQ(scheduler::spreadOver("anyone", {two[0]}), 0u);
}

TEST(ProxyRoutes, EachAddressHasItsOwnBudgetAndPauseAndKeepsThemWhenTheListChanges) {
  scheduler::ProxyRoutes routes({.perSecond = 0, .readsInFlight = 0, .blockedInARow = 1, .firstPause = 1h});
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_FALSE(routes.routeOf("a").proxy);  // none configured: direct, the first budget
  EXPECT_EQ(routes.routeOf("a").budget, &routes.first());

  auto a = *config::parseProxyAddress("http://127.0.0.2:3128");
  auto b = *config::parseProxyAddress("socks5h://me:hunter2@127.0.0.3:1080");
  routes.use({a, b});
  ASSERT_EQ(routes.size(), 2u);
  const auto all = routes.routes();
  EXPECT_EQ(all[0].budget, &routes.first());
  EXPECT_NE(all[0].budget, all[1].budget);
  EXPECT_EQ(all[1].shown(), "socks5h://***@127.0.0.3:1080");

  std::vector<std::string> pausedSide;
  routes.setPauseListener([&](const scheduler::ProxyRoutes::Route& r, std::chrono::milliseconds) {
    pausedSide.push_back(r.shown());
  });
  all[1].budget->reportBlocked();
  EXPECT_EQ(pausedSide, std::vector<std::string>{"socks5h://***@127.0.0.3:1080"});
  EXPECT_TRUE(all[1].budget->pausedUntil());
  EXPECT_FALSE(all[0].budget->pausedUntil());

  // A streamer's way is the same at every ask; an added address keeps the others' pauses.
  std::map<std::string, std::string> wayOf;
  for (const std::string& key : streamerKeys()) wayOf[key] = routes.routeOf(key).key;
  routes.use({a, b, *config::parseProxyAddress("http://127.0.0.4:8080")});
  int stayed = 0;
  for (const std::string& key : streamerKeys()) {
    const auto route = routes.routeOf(key);
    if (route.key == wayOf[key]) ++stayed;
    if (route.key == config::proxyKey(b)) EXPECT_TRUE(route.budget->pausedUntil());
  }
  EXPECT_GE(stayed, 300 * 0.55);
  EXPECT_EQ(routes.routes()[1].budget, all[1].budget);

  // Every request counted, over all the budgets.
  scheduler::RequestBudget::Read read = routes.routes()[2].budget->acquire(utils::CancelToken());
  EXPECT_TRUE(read.held());
  EXPECT_EQ(routes.counted(), 1);
}

TEST(StreamProxy, FfmpegGetsAnHttpProxyOnlyAndTheLogNeverItsCredentials) {
  config::NetworkSettings network;
  const auto http = config::parseProxyAddress("http://me:hunter2@127.0.0.2:3128");
  const auto socks = config::parseProxyAddress("socks5h://me:hunter2@127.0.0.3:1080");
  struct Case {
    bool proxyStreams;
    std::optional<config::ProxyAddress> proxy;
    std::string httpProxy;
    bool note;
  };
  for (const Case& c : {
           Case{false, http, "", false},
           Case{true, std::nullopt, "", false},
           Case{true, http, "http://me:hunter2@127.0.0.2:3128", false},
           Case{true, socks, "", true},
       }) {
    network.proxyStreams = c.proxyStreams;
    const StreamProxy got = streamProxyFor(network, c.proxy);
    EXPECT_EQ(got.httpProxy, c.httpProxy);
    EXPECT_EQ(!got.note.empty(), c.note) << got.note;
    EXPECT_EQ(got.note.find("hunter2"), std::string::npos) << got.note;
  }

  const auto args = ffmpegArguments("https://pull.example.test/a.m3u8", "out.ts", 0, "ts", http->forCurl());
  const auto proxyAt = std::find(args.begin(), args.end(), "-http_proxy");
  const auto inputAt = std::find(args.begin(), args.end(), "-i");
  ASSERT_NE(proxyAt, args.end());
  EXPECT_LT(proxyAt, inputAt);  // an input option
  EXPECT_EQ(*(proxyAt + 1), "http://me:hunter2@127.0.0.2:3128");
  const std::string logged = formatArgumentList(args);
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_NE(logged.find("-http_proxy http://***@127.0.0.2:3128"), std::string::npos) << logged;
  EXPECT_EQ(ffmpegArguments("https://pull.example.test/a.m3u8", "out.ts", 0, "ts").size() + 2, args.size());
}

}  // namespace
}  // namespace ombrix
