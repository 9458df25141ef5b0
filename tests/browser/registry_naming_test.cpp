// Naming paths of adding a streamer that go through the real Chromium, against the fake
// Douyin. Each probe costs the real settle time (8 s), so only the paths that need the
// browser are here.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "core/app/app.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

// Runs the app on a storage file inside a temporary folder that is also the working directory.
// Member order matters: the folder exists before cwd_ and storage_ use it, storage_ exists before
// app_ takes it, and destruction runs the other way round.
class RegistryNaming : public ::testing::Test {
 protected:
  RegistryNaming() : cwd_(dir_.path()) {
    log::setEchoToStdout(false);
    fake_.install();
  }
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_;
  test::FakeDouyin fake_;
  test::LogCapture log_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

// The short link redirects to an ended room whose page offers no name, so adding it is refused.
// The whole message is compared, including the short link, the resolved address and the room
// number.
TEST_F(RegistryNaming, DeadShortLinkIsRefusedVerbatim) {
  fake_.route("v.douyin.com", "/dead1/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://live.douyin.com/7654321098");
  });
  test::LiveRoomPageOptions room;
  room.nickname = "";
  room.status = 4;
  room.roomId = "7654321098";
  // The title must not name the room either: as the next test shows, a title alone can supply a
  // name.
  room.namedTitle = false;
  fake_.page("live.douyin.com", "/7654321098", test::liveRoomPage(room));
  const std::string text = "复制打开抖音 https://v.douyin.com/dead1/ 看看";
  auto added = app_.AddStreamer(text);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(),
            "添加失败：短链接已失效\n\n原因：\n"
            "• 链接类型：短链接 (https://v.douyin.com/dead1/)\n"
            "• 解析到的直播间：https://live.douyin.com/7654321098\n"
            "• 房间号：7654321098\n"
            "• 检测结果：无法获取主播昵称（可能主播已下播或链接已失效）\n\n解决方法：\n"
            "1. 如果要添加该主播，请在主播开播时重新获取分享链接\n"
            "2. 或者使用主播的用户主页链接（格式：www.douyin.com/user/xxx）\n"
            "3. 用户主页链接可以长期使用，不受开播状态影响");
  // A refused link leaves no entry behind.
  EXPECT_TRUE(app_.GetStreamers().empty());
  EXPECT_EQ(log_.count("❌ 检测到失效的直播间分享链接: https://v.douyin.com/dead1/"), 1);
}

TEST_F(RegistryNaming, ShortLinkNamedByTheRenderedPage) {
  fake_.route("v.douyin.com", "/named/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://live.douyin.com/7654321099");
  });
  test::LiveRoomPageOptions room;
  room.nickname = "夜读";
  room.roomId = "7654321099";
  fake_.page("live.douyin.com", "/7654321099", test::liveRoomPage(room));
  auto added = app_.AddStreamer("https://v.douyin.com/named/");
  ASSERT_TRUE(added.ok()) << added.error().message();
  // The streamer is kept under the room address the redirect led to, not under the short link.
  EXPECT_EQ(added->URL, "https://live.douyin.com/7654321099");
  // The live-room page's title "夜读的直播间 - 抖音直播" names it through the browser.
  EXPECT_EQ(added->Name, "夜读的直播间");
  EXPECT_EQ(log_.count("✅ 从主页提取到昵称: 夜读的直播间"), 1);
}

TEST_F(RegistryNaming, NamelessUserPageIsNamedByItsUserIdCutAt20Bytes) {
  // The id has 28 bytes. The first 20, "MS4wLjABAAAAabcdefgh", are kept and "..." marks the cut.
  const std::string path = "/user/MS4wLjABAAAAabcdefghijklmnop";
  fake_.page("www.douyin.com", path, "<!DOCTYPE html><html><head><title>抖音</title></head><body>空</body></html>");
  auto added = app_.AddStreamer("https://www.douyin.com" + path + "?from=share");
  ASSERT_TRUE(added.ok());
  // The query stays in the stored address but plays no part in the name.
  EXPECT_EQ(added->URL, "https://www.douyin.com" + path + "?from=share");
  EXPECT_EQ(added->Name, "用户_MS4wLjABAAAAabcdefgh...");
  // Loads the saved document again, to show that the shortened name was stored and not just
  // returned.
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Streamers.at(0).Name, "用户_MS4wLjABAAAAabcdefgh...");
}

TEST_F(RegistryNaming, LiveUserPageBecomesItsLiveRoomNamedFromTheCache) {
  fake_.fixture("www.douyin.com", "/user/live-streamer", "user_live.html");
  auto added = app_.AddStreamer("https://www.douyin.com/user/live-streamer");
  ASSERT_TRUE(added.ok());
  // Only the start of the address is checked, because the room number comes from the fixture page.
  EXPECT_EQ(added->URL.rfind("https://live.douyin.com/", 0), 0u) << added->URL;
  EXPECT_FALSE(added->Name.empty());
  // The logged name must equal the stored one, which ties the result to the cache and not to
  // another naming path.
  EXPECT_EQ(log_.count("✅ 从缓存获取昵称: " + added->Name), 1);
}

}  // namespace
}  // namespace ombrix
