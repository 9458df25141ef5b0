// The live-room page read through the real Chromium, against the fake Douyin.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "core/service/douyin/stream_data.h"
#include "core/service/douyin/stream_selection.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"
#include "support/reflow_page.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;

// Shortens only the settle time, to 1 s; the other timings keep their defaults.
RoomProbeOptions quick() {
  RoomProbeOptions o;
  o.timings.settle = 1s;
  return o;
}

// Starts each test with its own fake and an empty log capture, so the message counts below cover
// that test alone. The fake is installed before any probe runs.
class LiveRoomProbe : public ::testing::Test {
 protected:
  LiveRoomProbe() {
    log::setEchoToStdout(false);
    fake_.install();
  }
  test::FakeDouyin fake_;
  test::LogCapture log_;
};

TEST_F(LiveRoomProbe, LiveRoomGivesRecordAndName) {
  test::LiveRoomPageOptions room;
  room.nickname = "主播甲";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  auto [info, name] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234567", quick());
  EXPECT_EQ(name, "主播甲");
  EXPECT_EQ(info.AnchorName, "主播甲");
  EXPECT_EQ(info.RealURL, "https://live.douyin.com/7301234567");
  EXPECT_EQ(info.RoomInfo.Room.Status, 2);
  StreamInfo stream = GetStreamUrl(info);
  EXPECT_TRUE(stream.IsLive);
  // With no quality asked for, the full HD address is the one chosen.
  EXPECT_EQ(stream.RecordURL, room.hlsFullHd);
  EXPECT_EQ(log_.count("✅ 浏览器方式成功获取直播间信息，主播: 主播甲, 状态: 2"), 1);
}

// The other page shape is read by the second pattern, and status 4 means the room has ended. The
// name is still returned, so an ended room differs from a failed read.
TEST_F(LiveRoomProbe, CommonShapeAndEndedRoom) {
  test::LiveRoomPageOptions room;
  room.nickname = "主播乙";
  room.commonShape = true;
  room.status = 4;
  fake_.page("live.douyin.com", "/7301234568", test::liveRoomPage(room));
  auto [info, name] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234568", quick());
  EXPECT_EQ(name, "主播乙");
  EXPECT_EQ(info.RoomInfo.Room.Status, 4);
  EXPECT_FALSE(GetStreamUrl(info).IsLive);
  EXPECT_EQ(log_.count("第一个正则未匹配，尝试第二个"), 1);
}

// The 2026 shape (the state in a later push, text rows between, the name only at the
// room's owner) and a reflow page, read by the fallback after the patterns miss.
TEST_F(LiveRoomProbe, PushedShapesReadWithNameAndAddresses) {
  // Two rooms share this test because they exercise the same fallback on differently named push
  // arrays: self.__pace_f for the first and self.__rsc_f for the second.
  test::LiveRoomPageOptions room;
  room.shape2026 = true;
  room.nickname = "新版主播";
  fake_.liveRoom("7301234571", room);
  test::ReflowPageOptions reflow;
  reflow.nickname = "分享主播";
  reflow.status = 4;
  fake_.page("live.douyin.com", "/7301234572", test::reflowPage(reflow));

  auto [info, name] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234571", quick());
  EXPECT_EQ(name, "新版主播");
  EXPECT_EQ(info.AnchorName, "新版主播");
  EXPECT_EQ(info.RealURL, "https://live.douyin.com/7301234571");
  EXPECT_EQ(info.RoomInfo.WebRid, "7301234571");
  StreamInfo stream = GetStreamUrl(info);
  EXPECT_TRUE(stream.IsLive);
  EXPECT_EQ(stream.RecordURL, room.hlsFullHd);
  EXPECT_EQ(stream.FlvURL, room.flvFullHd);
  EXPECT_EQ(log_.count("✅ 从页面推送数据(self.__pace_f)读取直播间信息，主播: 新版主播, 状态: 2"), 1);
  // Checked before the second probe, since the capture keeps adding lines for the whole test.
  EXPECT_EQ(log_.count("❌ 未能从浏览器内容解析roomStore数据"), 0);

  auto [ended, endedName] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234572", quick());
  EXPECT_EQ(endedName, "分享主播");
  EXPECT_EQ(ended.RoomInfo.Room.Status, 4);
  // The ended room still carries its stream address, so IsLive has to follow from the status and
  // not from an address being present.
  EXPECT_EQ(ended.RoomInfo.Room.StreamUrl.HlsPullUrlMap.FULL_HD1, reflow.hlsFullHd);
  EXPECT_FALSE(GetStreamUrl(ended).IsLive);
  EXPECT_EQ(log_.count("✅ 从页面推送数据(self.__rsc_f)读取直播间信息，主播: 分享主播, 状态: 4"), 1);
}

// The page loads normally but holds no room data. Failure shows as an empty name and an empty
// RealURL, with one log line giving the cause.
TEST_F(LiveRoomProbe, PageWithoutStateGivesNothing) {
  fake_.page("live.douyin.com", "/7301234569", "<html><body>下播了</body></html>");
  auto [info, name] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234569", quick());
  EXPECT_EQ(name, "");
  EXPECT_EQ(info.RealURL, "");
  EXPECT_EQ(log_.count("❌ 无法从浏览器渲染内容中提取JSON数据"), 1);
}

// The stalled answer keeps the page from finishing, so the 5 s limit ends the probe. The result is
// an empty name, as for a page without data, but the log line is that of a failed browser action.
// Only its prefix is matched, which leaves the error text after the colon open.
TEST_F(LiveRoomProbe, PageThatNeverLoadsEndsAtTheTimeLimit) {
  fake_.stall("live.douyin.com", "/7301234570", "text/html");
  RoomProbeOptions o = quick();
  o.timings.limit = 5s;
  auto [info, name] = GetLiveRoomInfoByBrowser("https://live.douyin.com/7301234570", o);
  EXPECT_EQ(name, "");
  EXPECT_EQ(log_.count("❌ 浏览器操作失败: "), 1);
}

}  // namespace
}  // namespace ombrix::douyin
