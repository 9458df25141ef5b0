// [network] proxies end to end: streamers spread over a real HTTP proxy (tinyproxy) and a
// real SOCKS5 proxy (microsocks), each on a loopback address of its own, so that the fake
// Douyin sees which one a request came through. It bans one: that address's budget
// pauses and its streamers wait, while those behind the other are checked on and a live
// one is marked live. And ffmpeg reads a stream through an http:// proxy when asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/proxy_address.h"
#include "core/media/ffmpeg_args.h"
#include "core/media/ffmpeg_run.h"
#include "detector_test_host.h"
#include "detector_test_support.h"
#include "platform/process_names.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/local_proxy_posix.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::LocalProxy;

std::string roomIdOf(int i) { return std::to_string(7351000000LL + i); }

class BehindTwoProxies : public ::testing::Test {
 protected:
  BehindTwoProxies() {
    log::setEchoToStdout(false);
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 1s;
    detector_->setTimings(t);
  }
  ~BehindTwoProxies() override { detector_->Stop(); }

  LocalProxy http_{LocalProxy::Kind::kHttp, "127.0.0.2"};
  LocalProxy socks_{LocalProxy::Kind::kSocks5, "127.0.0.3"};
  test::FakeDouyin fake_;
  test::LogCapture log_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
};

TEST_F(BehindTwoProxies, ABannedAddresssStreamersWaitWhileTheOthersAreCheckedAndSeenLive) {
  ASSERT_TRUE(http_.ready()) << "tinyproxy (scripts/install-deps.sh test)";
  ASSERT_TRUE(socks_.ready()) << "microsocks (scripts/install-deps.sh test)";
  config::Config c = fake_.config();
  c.network.proxies = config::parseProxyList(http_.url() + ", " + socks_.url());
  ASSERT_EQ(c.network.proxies.size(), 2u);
  config::setCurrent(c);
  host_.setProxies(c.network.allProxies(),
                   {.perSecond = 20, .readsInFlight = 1, .blockedInARow = 3, .firstPause = 1h, .longestPause = 1h});
  host_.setInterval(1);
  fake_.gate().banPeer(http_.address());

  // Twelve streamers, each with a room of their own, offline but for the first one that
  // goes behind the SOCKS5 proxy.
  const std::string socksKey = config::proxyKey(c.network.proxies[1]);
  std::vector<Streamer> list;
  std::vector<std::string> behindHttp, behindSocks;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "s" + std::to_string(i);
    const bool socks = host_.routes()->routeOf(id).key == socksKey;
    test::LiveRoomPageOptions room;
    room.status = socks && behindSocks.empty() ? 2 : 4;
    room.nickname = "主播" + std::to_string(i);
    fake_.liveRoom(roomIdOf(i), room);
    list.push_back(test::streamerRecord(id, room.nickname, "https://live.douyin.com/" + roomIdOf(i)));
    (socks ? behindSocks : behindHttp).push_back(id);
  }
  ASSERT_GE(behindHttp.size(), 2u);
  ASSERT_GE(behindSocks.size(), 2u);
  host_.watch(list);
  detector_->Start(utils::CancelToken());

  // The banned address pauses after its blocked reads ...
  scheduler::RequestBudget* banned = host_.routes()->routes()[0].budget;
  scheduler::RequestBudget* open = host_.routes()->routes()[1].budget;
  ASSERT_TRUE(eventually([&] { return banned->pausedUntil().has_value(); }, 60s));
  const int bannedAsked = fake_.gate().requestsFrom(http_.address());
  const int openAskedBefore = fake_.gate().requestsFrom(socks_.address());
  std::map<std::string, std::size_t> seenBefore;
  for (const std::string& id : behindSocks) seenBefore[id] = host_.statusesOf(id).size();

  // ... while every streamer behind the other is checked again after it, the live one live.
  EXPECT_TRUE(eventually([&] {
    return std::all_of(behindSocks.begin(), behindSocks.end(),
                       [&](const std::string& id) { return host_.statusesOf(id).size() >= seenBefore[id] + 2; });
  }, 60s));
  EXPECT_EQ(host_.statusOf(behindSocks.front()), "live");
  for (std::size_t i = 1; i < behindSocks.size(); ++i) EXPECT_EQ(host_.statusOf(behindSocks[i]), "offline");
  EXPECT_GT(fake_.gate().requestsFrom(socks_.address()), openAskedBefore);
  EXPECT_FALSE(open->pausedUntil());

  // The banned address's streamers wait: no status from a refused read, and nothing
  // more is asked through it during its pause (a read in flight when it began aside).
  for (const std::string& id : behindHttp) EXPECT_TRUE(host_.statusesOf(id).empty()) << id;
  EXPECT_LE(fake_.gate().requestsFrom(http_.address()), bannedAsked + 1);
  EXPECT_EQ(fake_.gate().requestsFrom("127.0.0.1"), 0);  // nothing went direct
  // The log names the paused address, and only it.
  EXPECT_EQ(log_.count("⛔ 抖音暂时限制经代理 " + c.network.proxies[0].shown()), 1);
  EXPECT_EQ(log_.count("⛔ 抖音暂时限制经代理 " + c.network.proxies[1].shown()), 0);
  // The status line says which address waits, and not that all of Douyin does.
  EXPECT_TRUE(eventually([&] { return log_.count("代理 " + c.network.proxies[0].shown() + " 暂停中") >= 1; }, 10s));
  EXPECT_EQ(log_.count("⏱️ 抖音暂时限制访问"), 0);
}

TEST(ProxyStreams, FfmpegReadsTheStreamThroughAnHttpProxy) {
  LocalProxy http(LocalProxy::Kind::kHttp, "127.0.0.2");
  ASSERT_TRUE(http.ready()) << "tinyproxy (scripts/install-deps.sh test)";
  test::HlsStream stream;
  test::TempDir dir;
  auto record = [&](const std::string& proxy) {
    const std::string out = dir.file("through-" + std::to_string(std::hash<std::string>{}(proxy)) + ".ts");
    FfmpegControl control;
    control.cancel = utils::CancelToken().childWithTimeout(60s);
    FfmpegRun run = runFfmpeg(platform::kFfmpegProgramName, ffmpegArguments(stream.finishedUrl(), out, 0, "ts", proxy),
                              control);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(out, ec);
    return run.success && !ec && bytes > 0;
  };
  const int before = stream.segmentRequests();
  EXPECT_TRUE(record(http.url()));
  EXPECT_GT(stream.segmentRequests(), before);
  // The same with nobody at the proxy's address: it did go through the proxy.
  EXPECT_FALSE(record("http://127.0.0.2:9"));
}

}  // namespace
}  // namespace ombrix
