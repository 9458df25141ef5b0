// Streamers watched by user page, with the real Chromium reading the fake Douyin's
// pages: the room a user page links to is remembered and read instead of the page, the
// page is read again at the recheck and when the room gives no data; a user-page probe
// that could not read the page (stopped, or out of time) changes nothing.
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
const std::string kFirstRoom = "7350000001";
const std::string kSecondRoom = "7350000002";
const std::string kPagePath = "/user/moving";
const std::string kPage = "https://www.douyin.com/user/moving";

std::string roomLink(const std::string& id) { return "https://live.douyin.com/" + id; }

class DetectorUserPage : public ::testing::Test {
 protected:
  DetectorUserPage() {
    log::setEchoToStdout(false);
    fake_.install();
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 10s;
    t.intervalUnit = 20ms;  // the host's interval 5: 100 ms pauses
    t.recheckUnit = 100ms;
    t.probe.room = douyin::RoomProbeTimings{30s, 300ms};
    t.probe.userPage = douyin::ProbeTimings{30s, 500ms};
    detector_->setTimings(t);
  }
  ~DetectorUserPage() override { detector_->Stop(); }

  void room(const std::string& id) {
    test::LiveRoomPageOptions o;
    o.nickname = "搬家主播";
    o.status = 4;
    fake_.liveRoom(id, o);
  }
  int pageReads() { return fake_.hits("www.douyin.com", kPagePath); }
  int rememberedReads(const std::string& id) {
    return log_.count("🔍 检测主页记住的直播间: " + roomLink(id) + " (主页: " + kPage + ")");
  }

  test::FakeDouyin fake_;
  test::LogCapture log_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
};

TEST_F(DetectorUserPage, RoomIsRememberedRecheckedAndFoundAgainWhenItMoves) {
  config::DetectorSettings settings;
  settings.userPageRecheckSeconds = 40;  // 40 units of 100 ms
  host_.setDetector(settings);
  room(kFirstRoom);
  fake_.userPage(kPagePath, "搬家主播", kFirstRoom);
  host_.watch({test::streamerRecord("1", "搬家", kPage)});
  detector_->Start(utils::CancelToken());

  // The first cycle reads the page, which names the room; later cycles read the room
  // (over HTTP) instead of the page.
  ASSERT_TRUE(eventually([&] { return rememberedReads(kFirstRoom) >= 2; }, kBound));
  EXPECT_EQ(pageReads(), 1);
  EXPECT_EQ(log_.count("📝 记住主页的直播间: " + kPage + " -> " + kFirstRoom), 1);
  EXPECT_NE(test::readText(host_.roomsFile()).find("\"" + kPage + "\": \"" + kFirstRoom + "\""), std::string::npos);
  for (const std::string& s : host_.statusesOf("1")) EXPECT_EQ(s, "offline");

  // At the recheck the page is read again; the room stays remembered.
  ASSERT_TRUE(eventually([&] { return pageReads() >= 2; }, kBound));
  const int before = rememberedReads(kFirstRoom);
  ASSERT_TRUE(eventually([&] { return rememberedReads(kFirstRoom) > before; }, kBound));

  // The room moves: the old one gives no data, so the page is read in that same cycle
  // and the new room is remembered and read.
  room(kSecondRoom);
  fake_.userPage(kPagePath, "搬家主播", kSecondRoom);
  fake_.route("live.douyin.com", "/" + kFirstRoom, [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  ASSERT_TRUE(eventually([&] { return rememberedReads(kSecondRoom) >= 1; }, kBound));
  EXPECT_EQ(log_.count("⚠️ 记住的直播间未取得数据，重新检测用户主页: " + kPage), 1);
  EXPECT_EQ(log_.count("📝 记住主页的直播间: " + kPage + " -> " + kSecondRoom), 1);
  std::string file = test::readText(host_.roomsFile());
  EXPECT_NE(file.find(kSecondRoom), std::string::npos);
  EXPECT_EQ(file.find(kFirstRoom), std::string::npos);
  EXPECT_EQ(log_.count("获取信息失败"), 0);  // the move cost no cycle its answer

  // A new start takes the room from the file: its first cycle reads the room, not the page.
  detector_->Stop();
  ASSERT_TRUE(eventually([&] { return log_.count("停止监控主播: 搬家") == 1; }, kBound));
  const int pagesBefore = pageReads();
  const int roomsBefore = rememberedReads(kSecondRoom);
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return rememberedReads(kSecondRoom) > roomsBefore; }, kBound));
  EXPECT_EQ(pageReads(), pagesBefore);
}

// A probe that could not read the user page says nothing about the streamer: the status
// stays, no event is sent, no "not live" line is written.
TEST_F(DetectorUserPage, UnreadablePageLeavesTheStatusAlone) {
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    bool stop;  // ended by Stop, else by the probe's time limit
  };
  for (const Case& c : {Case{"stopped", 60s, true}, Case{"out of time", 2s, false}}) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    test::TestHost host;
    auto detector = NewDetector(host);
    DetectorTimings t = detector_->timings();
    t.probe.userPage = douyin::ProbeTimings{c.limit, 500ms};
    detector->setTimings(t);
    fake_.stall("www.douyin.com", "/user/stuck", "text/html; charset=utf-8");
    Streamer s = test::streamerRecord("9", "正在直播", "https://www.douyin.com/user/stuck");
    s.Status = "live";
    host.watch({s});
    const int hitsBefore = fake_.hits("www.douyin.com", "/user/stuck");
    detector->Start(utils::CancelToken());

    if (c.stop) {
      // The page was asked for: the probe is under way.
      ASSERT_TRUE(eventually([&] { return fake_.hits("www.douyin.com", "/user/stuck") > hitsBefore; }, kBound));
      detector->Stop();
      ASSERT_TRUE(eventually([&] { return log.count("停止监控主播: 正在直播") == 1; }, kBound));
    } else {
      ASSERT_TRUE(eventually([&] { return log.count("主播 正在直播 获取信息失败，等待重试...") >= 1; }, kBound));
      detector->Stop();
      ASSERT_TRUE(eventually([&] { return log.count("停止监控主播: 正在直播") == 1; }, kBound));
    }
    EXPECT_GE(log.count("❌ 浏览器操作失败"), 1);
    EXPECT_TRUE(host.statusEvents().empty());
    EXPECT_EQ(host.statusOf("9"), "live");
    EXPECT_EQ(log.count("当前未开播"), 0);
    EXPECT_FALSE(std::filesystem::exists(host.roomsFile()));
  }
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// A user page that links to no room and whose user has a 抖音号.
struct OwnRoomUser {
  std::string secUid;
  std::string uniqueId;
  std::string path() const { return "/user/" + secUid; }
  std::string page() const { return "https://www.douyin.com" + path(); }
  std::string sharePath() const { return "/share/user/" + secUid; }
};

void serveRoomOwnedBy(test::FakeDouyin& fake, const std::string& uniqueId, const std::string& owner) {
  test::LiveRoomPageOptions o;
  o.nickname = "自家主播";
  o.status = 4;
  o.ownerSecUid = owner;
  fake.liveRoom(uniqueId, o);
}

TEST_F(DetectorUserPage, TheUsersOwnRoomAtTheirDouyinIdStandsInForThePageWhileItNamesThem) {
  const OwnRoomUser user{"MS4wLjABAAAAowner01", "own.room_1"};
  fake_.userPage(user.path(), "自家主播", "");
  fake_.sharePage(user.secUid, user.uniqueId, "自家主播");
  serveRoomOwnedBy(fake_, user.uniqueId, user.secUid);
  host_.watch({test::streamerRecord("2", "自家", user.page())});
  detector_->Start(utils::CancelToken());

  // One look at the share page; from then on the room is read over HTTP, never the page.
  ASSERT_TRUE(eventually([&] { return fake_.hits("live.douyin.com", "/" + user.uniqueId) >= 4; }, kBound));
  EXPECT_EQ(fake_.hits("www.douyin.com", user.path()), 0);
  EXPECT_EQ(fake_.hits("www.iesdouyin.com", user.sharePath()), 1);
  EXPECT_EQ(log_.count("📝 记住主页的抖音号直播间: " + user.page() + " -> " + user.uniqueId), 1);
  EXPECT_NE(test::readText(host_.roomsFile()).find("\"" + user.page() + "\": \"" + user.uniqueId + "\""),
            std::string::npos);
  ASSERT_FALSE(host_.statusesOf("2").empty());
  for (const std::string& s : host_.statusesOf("2")) EXPECT_EQ(s, "offline");

  // Someone else holds that 抖音号 now: the room is let go, the share page looked at again
  // at once, and the page rendered since the room is still not theirs.
  serveRoomOwnedBy(fake_, user.uniqueId, "MS4wLjABAAAAsomeone");
  ASSERT_TRUE(eventually([&] { return fake_.hits("www.douyin.com", user.path()) >= 2; }, kBound));
  EXPECT_EQ(log_.count("📝 抖音号直播间不再属于此主页，恢复检测主页: " + user.page()), 1);
  EXPECT_EQ(fake_.hits("www.iesdouyin.com", user.sharePath()), 2);
  EXPECT_EQ(test::readText(host_.roomsFile()).find(user.uniqueId), std::string::npos);
}

TEST_F(DetectorUserPage, ADouyinIdRoomThatNamesSomeoneElseIsNeverTaken) {
  const OwnRoomUser user{"MS4wLjABAAAAowner02", "taken_id"};
  fake_.userPage(user.path(), "自家主播", "");
  fake_.sharePage(user.secUid, user.uniqueId, "自家主播");
  serveRoomOwnedBy(fake_, user.uniqueId, "MS4wLjABAAAAsomeone");
  host_.watch({test::streamerRecord("3", "自家", user.page())});
  detector_->Start(utils::CancelToken());

  ASSERT_TRUE(eventually([&] { return fake_.hits("www.douyin.com", user.path()) >= 3; }, kBound));
  // Looked at once; not again on every cycle.
  EXPECT_EQ(fake_.hits("www.iesdouyin.com", user.sharePath()), 1);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/" + user.uniqueId), 1);
  EXPECT_EQ(log_.count("💡 抖音号直播间属于其他用户，继续检测用户主页: https://live.douyin.com/" + user.uniqueId), 1);
  EXPECT_EQ(log_.count("记住主页的抖音号直播间"), 0);
}

}  // namespace
}  // namespace ombrix
