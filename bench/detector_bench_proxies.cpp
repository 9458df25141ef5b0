// detector_bench's proxies scenario: how often each streamer is checked with no proxy and
// behind two (a real tinyproxy and a real microsocks on loopback addresses of their own),
// and what one address banned by the fake does to the other's streamers. The App and its
// detector at the defaults, the fake Douyin answering at its JSON doors (web/enter for the
// rooms, the profile for the users), so that each check is one request; the gaps are
// measured at the fake, by the streamer each request names and the peer it came from.
#include "detector_bench_proxies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app.h"
#include "core/config/config.h"
#include "core/config/proxy_list.h"
#include "core/log/logger.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/local_proxy_posix.h"
#include "support/temp_dir.h"

namespace ombrix::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string roomOf(int i) { return std::to_string(7360000000LL + i); }
std::string secUidOf(int i) { return "MS4wLjABAAAA-proxies-" + std::to_string(i); }
std::string idOf(int i) { return std::to_string(20260101000000LL + i); }

// Every request the fake answered: whom it named and the peer it came from.
class Heard {
 public:
  void name(const std::string& key, int streamer) { streamers_[key] = streamer; }
  void heard(const httplib::Request& req) {
    std::optional<int> who;
    for (const char* param : {"web_rid", "sec_user_id"}) {
      if (!req.has_param(param)) continue;
      auto it = streamers_.find(req.get_param_value(param));
      if (it != streamers_.end()) who = it->second;
    }
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    byPeer_[req.remote_addr].push_back(now);
    if (who) byStreamer_[*who].push_back(now);
  }
  // Mean gap between two requests naming one streamer, over the streamers in `who`, and
  // how many of them were asked about at all from `from` on.
  struct Gaps {
    double mean = 0;
    int asked = 0;
    int gaps = 0;
  };
  Gaps gaps(const std::vector<int>& who, Clock::time_point from) const {
    std::lock_guard lock(mutex_);
    Gaps out;
    double sum = 0;
    for (int i : who) {
      auto it = byStreamer_.find(i);
      if (it == byStreamer_.end()) continue;
      std::vector<Clock::time_point> times;
      for (auto t : it->second) {
        if (t >= from) times.push_back(t);
      }
      if (!times.empty()) ++out.asked;
      for (std::size_t k = 1; k < times.size(); ++k) {
        sum += std::chrono::duration<double>(times[k] - times[k - 1]).count();
        ++out.gaps;
      }
    }
    out.mean = out.gaps > 0 ? sum / out.gaps : 0;
    return out;
  }
  double perSecond(const std::string& peer, Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(mutex_);
    auto it = byPeer_.find(peer);
    if (it == byPeer_.end()) return 0;
    const auto n = std::count_if(it->second.begin(), it->second.end(), [&](auto t) { return t >= from && t < to; });
    return static_cast<double>(n) / std::chrono::duration<double>(to - from).count();
  }

 private:
  std::map<std::string, int> streamers_;  // filled before the first request
  mutable std::mutex mutex_;
  std::map<int, std::vector<Clock::time_point>> byStreamer_;
  std::map<std::string, std::vector<Clock::time_point>> byPeer_;
};

struct Phase {
  std::string name;
  std::vector<config::ProxyAddress> proxies;
  std::string bannedPeer;  // the fake refuses every request from it
};

void runPhase(const Phase& phase, int n, std::chrono::seconds length) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  Heard heard;  // outlives the fake's threads
  test::FakeDouyin fake;
  test::DoorAnswers doors(fake);
  fake.onAnswer([&heard](const std::string&, const httplib::Request& req, const httplib::Response&) { heard.heard(req); });
  if (!phase.bannedPeer.empty()) fake.gate().banPeer(phase.bannedPeer);
  config::Config config = fake.config();
  config.network.proxies = phase.proxies;
  config::setCurrent(config);
  Storage storage(work.file("data/streamers.json"));
  auto app = std::make_unique<App>(storage);
  app->routes().use(config.network.allProxies());  // as the program's startup does
  AppSettings settings = defaultSettings();
  settings.SavePath = work.file("video");
  (void)app->UpdateSettings(settings);

  // Half rooms, half user pages, none live.
  std::map<std::string, std::vector<int>> behind;  // by the way's key
  for (int i = 0; i < n; ++i) {
    Streamer s;
    s.ID = idOf(i);
    s.Name = "主播" + std::to_string(i);
    s.Status = "undetected";
    s.RecordStrategy = "auto";
    s.Platform = "douyin";
    s.RecordMode = "video";
    test::DoorRoomOptions door;
    door.nickname = s.Name;
    door.status = 4;
    if (i % 2 == 0) {
      door.webRid = roomOf(i);
      s.URL = "https://live.douyin.com/" + roomOf(i);
      heard.name(roomOf(i), i);
    } else {
      door.secUid = secUidOf(i);
      door.uniqueId = "proxiesid" + std::to_string(i);
      s.URL = "https://www.douyin.com/user/" + secUidOf(i);
      fake.userPage("/user/" + secUidOf(i), s.Name, "");
      heard.name(secUidOf(i), i);
    }
    doors.room(door);
    app->streamers.push_back(s);
    behind[app->routes().routeOf(s.ID).key].push_back(i);
  }

  const auto start = Clock::now();
  (void)app->StartDetection();
  std::this_thread::sleep_for(length);
  const auto end = Clock::now();
  (void)app->StopDetection();
  // Asked at all after the first minute: a banned address's streamers are not.
  const auto later = start + 60s;
  for (const auto& route : app->routes().routes()) {
    const std::vector<int>& who = behind[route.key];
    Heard::Gaps g = heard.gaps(who, start);
    g.asked = heard.gaps(who, later).asked;
    const std::string peer = route.proxy ? route.proxy->host : "127.0.0.1";
    const auto paused = route.budget->pausedUntil();
    std::printf("%-22s %-28s %5zu %9.1f %7d %7d %8.2f %s\n", phase.name.c_str(), route.shown().c_str(), who.size(),
                g.mean, g.asked, g.gaps, heard.perSecond(peer, start, end), paused ? "paused" : "");
  }
  std::fflush(stdout);
  app.reset();
}

}  // namespace

int proxiesScenario(const std::vector<std::string>& args) {
  const int n = args.size() > 1 ? std::max(2, std::atoi(args[1].c_str())) : 300;
  const auto length = std::chrono::seconds(args.size() > 2 ? std::max(90, std::atoi(args[2].c_str())) : 600);
  test::LocalProxy http(test::LocalProxy::Kind::kHttp, "127.0.0.2");
  test::LocalProxy socks(test::LocalProxy::Kind::kSocks5, "127.0.0.3");
  if (!http.ready() || !socks.ready()) {
    std::printf("tinyproxy and microsocks are needed (scripts/install-deps.sh test)\n");
    return 1;
  }
  const std::vector<config::ProxyAddress> two = config::parseProxyList(http.url() + " " + socks.url());
  std::printf("proxies: %d streamers (half rooms, half user pages, none live) at the defaults, no follow feed,\n"
              "each check one request at the fake's JSON doors; %lld s per phase\n"
              "(gap: mean seconds between two requests naming one streamer; asked: streamers asked about\n"
              " after the first minute; req/s: requests a second the fake got from that address)\n",
              n, static_cast<long long>(length.count()));
  std::printf("%-22s %-28s %5s %9s %7s %7s %8s\n", "phase", "way", "N", "gap s", "asked", "gaps", "req/s");
  runPhase({"no proxy", {}, ""}, n, length);
  runPhase({"two proxies", two, ""}, n, length);
  runPhase({"two, first banned", two, http.address()}, n, length);
  return 0;
}

}  // namespace ombrix::bench
