// How a worker reads a live room: over HTTP first and in the real Chromium when HTTP
// gives no room data (after which the streamer goes to the browser first for a while),
// or always in the browser when room_probe says so. The detector runs alone, with a
// test host, against the fake Douyin.
#include <gtest/gtest.h>

#include <memory>

#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/fake_douyin.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr auto kBound = 120s;  // a probe starts Chromium; only keeps a broken run from hanging
const std::string kPlain = "7340000001";     // its state is in the page's source
const std::string kScripted = "7340000002";  // its state is written by a script

std::string roomLink(const std::string& id) { return "https://live.douyin.com/" + id; }

class DetectorRoomProbe : public ::testing::Test {
 protected:
  DetectorRoomProbe() {
    log::setEchoToStdout(false);
    fake_.install();
    test::LiveRoomPageOptions plain;
    plain.nickname = "源码主播";
    plain.status = 4;
    fake_.liveRoom(kPlain, plain);
    test::LiveRoomPageOptions scripted;
    scripted.nickname = "脚本主播";
    scripted.status = 4;
    fake_.scriptedLiveRoom(kScripted, scripted);

    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 10s;
    t.intervalUnit = 20ms;  // the host's interval 5: 100 ms pauses
    t.browserFirst = 4s;
    t.probe.room = douyin::RoomProbeTimings{30s, 300ms};
    detector_->setTimings(t);
  }
  ~DetectorRoomProbe() override { detector_->Stop(); }

  int httpReads(const std::string& id) { return log_.count("🔍 使用HTTP检测直播间状态: " + roomLink(id)); }
  int browserReads(const std::string& id) { return log_.count("🌐 使用浏览器检测直播间状态: " + roomLink(id)); }
  std::string nameOf(const std::string& id) {
    for (const Streamer& s : host_.streamers()) {
      if (s.ID == id) return s.Name;
    }
    return {};
  }

  test::FakeDouyin fake_;
  test::LogCapture log_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
};

TEST_F(DetectorRoomProbe, HttpFirstFallsBackToTheBrowserAndRemembersItForAWhile) {
  host_.watch({test::streamerRecord("1", "甲", roomLink(kPlain)), test::streamerRecord("2", "乙", roomLink(kScripted))});
  detector_->Start(utils::CancelToken());

  // The scripted room: HTTP finds no state, the browser does, and the next cycle goes
  // straight to the browser. The second browser read is logged before any HTTP read of
  // that cycle could be, so the count is settled when it shows.
  ASSERT_TRUE(eventually([&] { return browserReads(kScripted) >= 2; }, kBound));
  EXPECT_EQ(httpReads(kScripted), 1);
  EXPECT_EQ(log_.count("⚠️ HTTP未取得直播间数据，改用浏览器: " + roomLink(kScripted)), 1);
  EXPECT_GE(log_.count("💡 HTTP未能读取直播间，此主播接下来 4 秒内直接使用浏览器检测"), 1);
  EXPECT_EQ(host_.statusesOf("2").front(), "offline");
  EXPECT_EQ(nameOf("2"), "脚本主播");  // the room data came from the browser

  // Once the period is over, HTTP is tried again (and fails again).
  ASSERT_TRUE(eventually([&] {
    return log_.count("⚠️ HTTP未取得直播间数据，改用浏览器: " + roomLink(kScripted)) >= 2;
  }, kBound));
  EXPECT_GE(httpReads(kScripted), 2);

  // The plain room is read over HTTP alone, every cycle.
  EXPECT_GE(httpReads(kPlain), 3);
  EXPECT_EQ(browserReads(kPlain), 0);
  EXPECT_EQ(nameOf("1"), "源码主播");
  for (const std::string& s : host_.statusesOf("1")) EXPECT_EQ(s, "offline");
  EXPECT_EQ(log_.count("获取信息失败"), 0);
}

TEST_F(DetectorRoomProbe, BrowserSettingNeverTriesHttp) {
  config::DetectorSettings settings;
  settings.roomProbe = config::DetectorSettings::RoomProbe::kBrowser;
  host_.setDetector(settings);
  host_.watch({test::streamerRecord("1", "甲", roomLink(kPlain))});
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return host_.statusesOf("1").size() >= 2; }, kBound));
  EXPECT_EQ(httpReads(kPlain), 0);
  EXPECT_GE(browserReads(kPlain), 2);
  EXPECT_EQ(nameOf("1"), "源码主播");
}

TEST_F(DetectorRoomProbe, StopEndsAnHttpReadUnderWayAtOnce) {
  // The room's answer never completes: only cancellation ends the read before the
  // request's own 30 s limit.
  const std::string stalled = "7340000003";
  fake_.stall("live.douyin.com", "/" + stalled, "text/html; charset=utf-8");
  host_.watch({test::streamerRecord("3", "丙", roomLink(stalled))});
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return fake_.hits("live.douyin.com", "/" + stalled) == 1; }, kBound));
  const auto stopped = std::chrono::steady_clock::now();
  detector_->Stop();
  ASSERT_TRUE(eventually([&] { return log_.count("停止监控主播: 丙") == 1; }, kBound));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 20s);
  EXPECT_EQ(browserReads(stalled), 0);  // a cancelled read is no reason for the browser
  EXPECT_TRUE(host_.statusEvents().empty());
  EXPECT_EQ(log_.count("获取信息失败"), 0);  // no retry follows a Stop
}

TEST_F(DetectorRoomProbe, ALiveRoomWithoutAnHlsAddressOverHttpIsReadInTheBrowser) {
  // The room says live in its source, but its addresses are left to the page's scripts.
  const std::string bare = "7340000004";
  test::LiveRoomPageOptions room;
  room.nickname = "无地址主播";
  room.hlsFullHd.clear();
  room.hlsHd.clear();
  fake_.liveRoom(bare, room);
  host_.watch({test::streamerRecord("4", "丁", roomLink(bare))});
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return browserReads(bare) >= 1; }, kBound));
  EXPECT_EQ(httpReads(bare), 1);
  EXPECT_EQ(log_.count("⚠️ HTTP读到直播中但没有HLS地址，改用浏览器: " + roomLink(bare)), 1);
}

}  // namespace
}  // namespace ombrix
