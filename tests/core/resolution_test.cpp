// Short links, webcast pages and live-room data against the fake Douyin over TLS, under
// the real host names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "browser/browser_test_support.h"
#include "core/app/app.h"
#include "core/service/douyin/nickname_cache.h"
#include "core/service/douyin/normalize.h"
#include "core/service/douyin/short_link.h"
#include "core/service/douyin/stream_data.h"
#include "core/service/douyin/stream_selection.h"
#include "support/fake_douyin.h"
#include "support/live_room_page.h"
#include "support/reflow_page.h"
#include "support/temp_dir.h"

namespace ombrix::douyin {
namespace {

using test::FakeDouyin;

// Each test registers redirects and pages for the host names it needs, calls a resolver, and
// checks the address or room data that comes back. Where the result alone does not show which way
// it was reached, `hits()` tells whether an address was requested and the log counts tell which
// step produced it.
class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setEchoToStdout(false);
    // From here on the real host names lead to the fake; a test that changes the config starts
    // from `fake_.config()` to keep that.
    fake_.install();
  }
  // host+path answers with a redirect to `to`.
  void redirect(const std::string& host, const std::string& path, const std::string& to, std::string body = "") {
    // Both strings are captured by value because the handler runs on a server thread after this
    // function has returned.
    fake_.route(host, path, [to, body](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", to);
      res.set_content(body, "text/html");
    });
  }
  FakeDouyin fake_;
  test::LogCapture log_;
};

// The redirect's target carries `?from=share` but the result does not, which shows that the
// address came from the link in the 302's body and not from the Location header.
TEST_F(Resolution, ShortLinkStraightToLiveRoomStopsAtTheHostAndMinesTheRedirectBody) {
  redirect("v.douyin.com", "/abc/", "https://live.douyin.com/7301234567?from=share",
           R"(<a href="https://live.douyin.com/7301234567">moved</a>)");
  EXPECT_EQ(getRealUrl("https://v.douyin.com/abc/"), "https://live.douyin.com/7301234567");
  EXPECT_EQ(log_.count("✅ 检测到目标域名: https://live.douyin.com/7301234567?from=share"), 1);
  EXPECT_EQ(log_.count("🎯 在重定向页面内容中解析到PC链接: https://live.douyin.com/7301234567"), 1);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/7301234567"), 0);  // the hook stopped before it
}

// With nothing to mine in the redirect, the first attempt ends without a result. The second
// follows the redirect and reads the room page, which is the one hit counted below.
TEST_F(Resolution, EmptyRedirectBodyFallsToTheSecondAttemptWhichMinesTheRoomPage) {
  redirect("v.douyin.com", "/abc/", "https://live.douyin.com/7301234567");
  test::LiveRoomPageOptions room;
  // The same number as in the path, so the room mined from the page matches the address it was
  // served under.
  room.roomId = "7301234567";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  EXPECT_EQ(getRealUrl("https://v.douyin.com/abc/"), "https://live.douyin.com/7301234567");
  EXPECT_EQ(log_.count("⚠️ 浏览器方案失败，尝试HTTP请求..."), 1);
  EXPECT_EQ(fake_.hits("live.douyin.com", "/7301234567"), 1);
}

TEST_F(Resolution, ShortLinkToAnotherHostsSharePageReturnsThatAddress) {
  redirect("v.douyin.com", "/u1/", "https://www.iesdouyin.com/share/user/MS4wUser?sec=1");
  fake_.page("www.iesdouyin.com", "/share/user/MS4wUser", "<html><body>用户</body></html>");
  // The page names no live room, so the address it was reached at is returned whole, query
  // included.
  EXPECT_EQ(getRealUrl("https://v.douyin.com/u1/"), "https://www.iesdouyin.com/share/user/MS4wUser?sec=1");
}

TEST_F(Resolution, EndlessRedirectsEndAtTheTenthAnswer) {
  // Fifteen links are more than the ten requests allowed, so the limit ends the chain and not an
  // unregistered address.
  for (int i = 0; i < 15; ++i) {
    redirect("v.douyin.com", "/loop" + std::to_string(i), "https://v.douyin.com/loop" + std::to_string(i + 1));
  }
  // The first attempt stops after ten requests at the tenth address, which it returns.
  EXPECT_EQ(getRealUrl("https://v.douyin.com/loop0"), "https://v.douyin.com/loop9");
  // The tenth answer, from `/loop9`, points here; no hit means that the redirect was not followed.
  EXPECT_EQ(fake_.hits("v.douyin.com", "/loop10"), 0);
}

TEST_F(Resolution, AShortLinkBodyNotReadWholeIsNotMinedAndTheSecondAttemptAnswers) {
  // The first answer's head and a piece of its body arrive, naming a room the whole page
  // might not; then the connection closes, or the rest never comes. Later answers redirect.
  struct Case {
    const char* name;
    bool stall;
  };
  // Shared with the server's threads, which may still hold a stalled answer when the
  // test body ends.
  struct Cut {
    // Copied once when an answer begins, so a transfer that is already stalled keeps its own value
    // after the test changes the flag.
    std::atomic<bool> stall{false};
    // Ends the wait of a stalled transfer, which looks at it every 20 ms.
    std::atomic<bool> released{false};
    // Answers given since the last reset; the first one is cut short and the later ones redirect.
    std::atomic<int> answers{0};
  };
  auto cut = std::make_shared<Cut>();
  // A destructor, so that the release also happens if the test body is left early. This local goes
  // before the fixture's members, the fake server among them.
  struct Release {
    std::shared_ptr<Cut> cut;
    ~Release() { cut->released = true; }  // before the server goes, so that it can join its threads
  } releaseAtEnd{cut};
  fake_.route("v.douyin.com", "/cut/", [cut](const httplib::Request&, httplib::Response& res) {
    // The old value is compared: the first request sees 0 and falls through to the cut body, the
    // next sees 1 and gets the redirect.
    if (cut->answers++ > 0) {
      res.status = 302;
      res.set_header("Location", "https://live.douyin.com/7301234567");
      return;
    }
    // A declared length, so that the piece goes out at once (a compressed chunked body
    // would hold it back).
    res.set_content_provider(100000, "text/html", [cut, stall = cut->stall.load()](std::size_t, std::size_t,
                                                                                 httplib::DataSink& sink) {
      // This room number differs from the redirect's 7301234567, so a result mined from the
      // unfinished body would show.
      const std::string piece = R"(<html><a href="https://live.douyin.com/7300000001">)";
      sink.write(piece.data(), piece.size());
      while (stall && !cut->released) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Makes the server drop the connection far short of the 100000 bytes it declared.
      return false;  // the rest never comes
    });
  });
  test::LiveRoomPageOptions room;
  room.roomId = "7301234567";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));

  for (const Case& c : {Case{"closed mid-body", false}, Case{"stalled mid-body", true}}) {
    SCOPED_TRACE(c.name);
    cut->stall = c.stall;
    // Without the reset the second case would start with a redirect and not with the cut body.
    cut->answers = 0;
    // A fresh capture for each case, so that the counts below do not include lines from the case
    // before.
    test::LogCapture log;
    // A stalled answer is released only when the test ends, so the call has to give up on its own.
    EXPECT_EQ(getRealUrlByBrowser("https://v.douyin.com/cut/", std::chrono::seconds(1)), "");
    EXPECT_EQ(log.count("❌ 读取短链页面内容失败: "), 1);
    EXPECT_EQ(log.count("7300000001"), 0);
  }

  // Through the whole resolution: the second attempt runs and gives the room.
  cut->stall = false;
  // The first attempt uses up the one cut answer, so the second meets the redirect and reaches the
  // room.
  cut->answers = 0;
  test::LogCapture log;
  EXPECT_EQ(getRealUrl("https://v.douyin.com/cut/"), "https://live.douyin.com/7301234567");
  EXPECT_EQ(log.count("❌ 读取短链页面内容失败: "), 1);
  EXPECT_EQ(log.count("⚠️ 浏览器方案失败，尝试HTTP请求..."), 1);
}

// Replaces the fake's connection table with one entry that sends the host to port 1 of this
// machine, where no server is expected. Neither attempt gets an answer, so the status is logged as
// 0 and the input comes back unchanged.
TEST_F(Resolution, NoAnswerGivesTheLinkBack) {
  config::Config c = fake_.config();
  c.network.connectTo.clear();
  c.network.connectTo.push_back({"v.douyin.com", "443", "127.0.0.1", "1"});
  config::setCurrent(c);
  EXPECT_EQ(getRealUrl("https://v.douyin.com/x/"), "https://v.douyin.com/x/");
  EXPECT_EQ(log_.count("📊 响应状态码: 0"), 1);
  EXPECT_EQ(log_.count("❌ 重定向解析失败，返回原URL: https://v.douyin.com/x/"), 1);
}

struct WebcastCase {
  const char* name;
  std::string body;  // empty: no page at all (404)
  std::string link;
  std::string want;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const WebcastCase& c, std::ostream* out) { *out << c.name; }

// `Resolution` is already a `::testing::Test`, so only the parameter interface is added.
class Webcast : public Resolution, public ::testing::WithParamInterface<WebcastCase> {};

TEST_P(Webcast, PageGivesTheRoomElseTheLinkItself) {
  const auto& c = GetParam();
  // The path without host and query, as the fake registers it. For the first case the host part is
  // 25 characters and the `?` is at 55, so 30 are taken: `/douyin/webcast/reflow/7480001`. Without
  // a `?` the rest of the link is taken.
  const std::string path = c.link.substr(std::string("https://webcast.amemv.com").size(),
                                         c.link.find('?') == std::string::npos ? std::string::npos
                                             : c.link.find('?') - std::string("https://webcast.amemv.com").size());
  if (!c.body.empty()) fake_.page("webcast.amemv.com", path, c.body);
  EXPECT_EQ(NormalizeDouyinURL(c.link), c.want);
  EXPECT_EQ(fake_.hits("webcast.amemv.com", path), 1);  // fetched once, without the query
}

// The reflow number in the links differs from the ids in the pages, so each expected address shows
// its source: an id found in the page comes first, then the number in the path, and the link
// itself when there is neither. The ids appear with escaped quotes, as plain JSON, in pushed page
// data, and as a number instead of a string.
INSTANTIATE_TEST_SUITE_P(
    Cases, Webcast,
    ::testing::Values(
        WebcastCase{"EscapedWebRid", R"(<script>x="{\"webRid\":\"730123456789\"}"</script>)",
                    "https://webcast.amemv.com/douyin/webcast/reflow/7480001?u=1", "https://live.douyin.com/730123456789"},
        WebcastCase{"PlainRoomId", R"({"roomId":"7301234"})", "https://webcast.amemv.com/douyin/webcast/reflow/7480001",
                    "https://live.douyin.com/7301234"},
        WebcastCase{"NoIdUsesTheReflowNumber", "<html>nothing</html>",
                    "https://webcast.amemv.com/douyin/webcast/reflow/7480001", "https://live.douyin.com/7480001"},
        WebcastCase{"ReflowPagePushedWithRsc", test::reflowPage({}),
                    "https://webcast.amemv.com/douyin/webcast/reflow/7480001", "https://live.douyin.com/7301234567"},
        WebcastCase{"ReflowPageWithANumericWebRid", test::reflowPage({.webRid = "7305550001", .numericWebRid = true}),
                    "https://webcast.amemv.com/douyin/webcast/reflow/7480001", "https://live.douyin.com/7305550001"},
        WebcastCase{"NotFoundPageAndNoNumberKeepsTheLink", "",
                    "https://webcast.amemv.com/webcast/share/abc?x=1",
                    "https://webcast.amemv.com/webcast/share/abc?x=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five digits are too few to count as a room number, so the link passes through unchanged.
TEST_F(Resolution, FiveDigitLiveRoomIsNotALiveRoomLink) {
  EXPECT_EQ(NormalizeDouyinURL("https://live.douyin.com/12345"), "https://live.douyin.com/12345");
  EXPECT_EQ(log_.count("ℹ️ 无需规范化，返回原URL"), 1);
}

TEST_F(Resolution, BlankTextNormalisesToEmpty) { EXPECT_EQ(NormalizeDouyinURL("  "), ""); }

TEST_F(Resolution, ShortLinkToALiveRoomIsNormalisedAgain) {
  redirect("v.douyin.com", "/abc/", "https://live.douyin.com/7301234567", R"("webRid":"7301234567")");
  EXPECT_EQ(NormalizeDouyinURL("看 https://v.douyin.com/abc/ 吧"), "https://live.douyin.com/7301234567");
  // Once for the text given and once for the room address the short link led to, which goes
  // through the same steps again.
  EXPECT_EQ(log_.count("🔧 开始规范化URL: "), 2);
}

// With a limit of N, the pages 0 to N-1 are read and each names the next, so the result is link N,
// which is not requested itself. The 20 pages are enough as long as `kMaxShortLinkHops` is no more
// than 20.
TEST_F(Resolution, ShortLinksLeadingToShortLinksAreFollowedABoundedNumberOfTimes) {
  // Every short link's page names the next short link: an endless chain.
  for (int i = 0; i < 20; ++i) {
    fake_.page("v.douyin.com", "/s" + std::to_string(i) + "/",
               "<script>location.href = 'https://v.douyin.com/s" + std::to_string(i + 1) + "/'</script>");
  }
  EXPECT_EQ(NormalizeDouyinURL("https://v.douyin.com/s0/"), "https://v.douyin.com/s" + std::to_string(kMaxShortLinkHops) + "/");
  EXPECT_EQ(fake_.hits("v.douyin.com", "/s" + std::to_string(kMaxShortLinkHops) + "/"), 0);
}

TEST_F(Resolution, StreamDataSendsTheCookieAndReadsAnErrorStatusBody) {
  std::string cookie;
  test::LiveRoomPageOptions room;
  room.nickname = "直播主";
  fake_.route("live.douyin.com", "/7301234567", [&](const httplib::Request& req, httplib::Response& res) {
    cookie = req.get_header_value("Cookie");
    // The error status is logged, but the body still holds a whole room page and is read as usual.
    res.status = 403;
    res.set_content(test::liveRoomPage(room), "text/html");
  });
  config::Config c = fake_.config();
  c.sys.DouyinCookie = "ttwid=secret-value-1; my_rd=1";
  config::setCurrent(c);
  DouyinRoomInfo info = GetStreamData("https://live.douyin.com/7301234567");
  EXPECT_EQ(info.AnchorName, "直播主");
  EXPECT_EQ(info.RealURL, "https://live.douyin.com/7301234567");
  EXPECT_EQ(info.RoomInfo.Room.Status, 2);
  EXPECT_EQ(cookie, "ttwid=secret-value-1; my_rd=1");
  EXPECT_EQ(log_.count("请求失败: HTTP状态码 403"), 1);
  EXPECT_EQ(log_.count("secret-value-1"), 0);  // never logged

  // With no cookie set, the request falls back to the visitor cookie from the network settings,
  // which the second half checks.
  c.sys.DouyinCookie.clear();
  config::setCurrent(c);
  (void)GetStreamData("https://live.douyin.com/7301234567");
  // The test server percent-decodes header values; compare in that form.
  std::string expected = c.network.visitorCookie;
  // Undoes this one escape and no other; a visitor cookie with further escapes would need them
  // handled here too.
  for (auto at = expected.find("%7C"); at != std::string::npos; at = expected.find("%7C")) expected.replace(at, 3, "|");
  EXPECT_EQ(cookie, expected);
}

// A share link that lands on a reflow page: its room, not the reflow address.
TEST_F(Resolution, ShortLinkLandingOnAReflowPageGivesItsRoom) {
  redirect("v.douyin.com", "/share1/", "https://webcast.amemv.com/douyin/webcast/reflow/7480002?u=1");
  // Registered without the `?u=1` of the redirect. Its room number differs from the 7480002 in the
  // address, so the result can only have come from the page.
  fake_.reflowRoom("/douyin/webcast/reflow/7480002", {.webRid = "7301234599"});
  EXPECT_EQ(getRealUrl("https://v.douyin.com/share1/"), "https://live.douyin.com/7301234599");
  EXPECT_EQ(log_.count("🎯 在重定向页面内容中解析到PC链接: https://live.douyin.com/7301234599"), 1);
}

// The live-room page of 2026 over HTTP: the patterns find no room store, the pushed state
// gives the room.
TEST_F(Resolution, StreamDataReadsThe2026Shape) {
  test::LiveRoomPageOptions room;
  room.shape2026 = true;
  room.nickname = "新版主播";
  fake_.liveRoom("7301234567", room);
  DouyinRoomInfo info = GetStreamData("https://live.douyin.com/7301234567");
  EXPECT_EQ(info.AnchorName, "新版主播");
  EXPECT_EQ(info.RealURL, "https://live.douyin.com/7301234567");
  EXPECT_EQ(info.RoomInfo.Room.Status, 2);
  EXPECT_EQ(info.RoomInfo.WebRid, "7301234567");
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.HlsPullUrlMap.HD1, room.hlsHd);
  StreamInfo stream = GetStreamUrl(info);
  EXPECT_TRUE(stream.IsLive);
  // The page offers HD as well as full HD, and the full HD address is chosen for both HLS and FLV.
  // The HLS one becomes the address to record.
  EXPECT_EQ(stream.RecordURL, room.hlsFullHd);
  EXPECT_EQ(stream.FlvURL, room.flvFullHd);
  EXPECT_EQ(log_.count("✅ 从页面推送数据(self.__pace_f)读取直播间信息，主播: 新版主播, 状态: 2"), 1);
  // Finding no room store is not logged as a failure when the pushed state supplies the room.
  EXPECT_EQ(log_.count("未能解析roomStore数据"), 0);
}

// A live-room address answered by a reflow page (as for a phone): read in camelCase.
TEST_F(Resolution, StreamDataReadsAReflowPage) {
  test::ReflowPageOptions reflow;
  reflow.nickname = "分享主播";
  redirect("live.douyin.com", "/7301234567", "https://webcast.amemv.com/douyin/webcast/reflow/7480003");
  fake_.reflowRoom("/douyin/webcast/reflow/7480003", reflow);
  DouyinRoomInfo info = GetStreamData("https://live.douyin.com/7301234567");
  EXPECT_EQ(info.AnchorName, "分享主播");
  EXPECT_EQ(info.RoomInfo.Room.Status, 2);
  EXPECT_EQ(info.RoomInfo.WebRid, reflow.webRid);
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.FlvPullUrl.HD1, reflow.flvHd);
  EXPECT_EQ(GetStreamUrl(info).RecordURL, reflow.hlsFullHd);
  // The log names the list that was read: `self.__rsc_f` on a reflow page, `self.__pace_f` on the
  // 2026 live-room page.
  EXPECT_EQ(log_.count("✅ 从页面推送数据(self.__rsc_f)读取直播间信息，主播: 分享主播, 状态: 2"), 1);
}

// The page itself is served, so what fails is the parsing. The caller gets a room record with its
// name and address left empty, and the failure is logged once.
TEST_F(Resolution, StreamDataWithoutRoomStoreIsEmpty) {
  fake_.page("live.douyin.com", "/7301234567", "<html>no state</html>");
  DouyinRoomInfo info = GetStreamData("https://live.douyin.com/7301234567");
  EXPECT_EQ(info.AnchorName, "");
  EXPECT_EQ(info.RealURL, "");
  EXPECT_EQ(log_.count("未能解析roomStore数据"), 1);
}

// The order of the members matters: the storage needs the directory and the app needs the storage.
// Destroyed in reverse, the directory goes last.
class RegistryAgainstFake : public Resolution {
 protected:
  test::TempDir dir_;
  Storage storage_{dir_.file("data/streamers.json")};
  App app_{storage_};
};

TEST_F(RegistryAgainstFake, LiveRoomNamedFromRoomData) {
  test::LiveRoomPageOptions room;
  room.nickname = "房间主播";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  auto added = app_.AddStreamer("https://live.douyin.com/7301234567?enter=1");
  ASSERT_TRUE(added.ok()) << added.error().message();
  EXPECT_EQ(added->Name, "房间主播");
  EXPECT_EQ(added->URL, "https://live.douyin.com/7301234567");
  // Loaded again through the storage, to show that the name was saved and not just returned.
  auto doc = storage_.LoadData();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Streamers.at(0).Name, "房间主播");
}

// A direct room link needs no nickname to be accepted: the number from the address makes up the
// name.
TEST_F(RegistryAgainstFake, NamelessLiveRoomIsAddedUnderItsNumber) {
  test::LiveRoomPageOptions room;
  room.nickname = "";
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  auto added = app_.AddStreamer("https://live.douyin.com/7301234567");
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->Name, "直播间_7301234567");
}

// The share link's page gives the room, the room's page gives no nickname, and the streamer is
// refused. The message repeats the link as it was entered, query included, next to the room it
// resolved to.
TEST_F(RegistryAgainstFake, DeadWebcastShareLinkIsRefusedVerbatim) {
  fake_.page("webcast.amemv.com", "/douyin/webcast/reflow/7480001", R"({"webRid":"7301234567"})");
  test::LiveRoomPageOptions room;
  room.nickname = "";
  // Differs from the 2 that the other tests here see on a room page.
  room.status = 4;
  fake_.page("live.douyin.com", "/7301234567", test::liveRoomPage(room));
  const std::string link = "https://webcast.amemv.com/douyin/webcast/reflow/7480001?u=2";
  auto added = app_.AddStreamer(link);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(),
            "添加失败：直播间分享链接已失效\n\n原因：\n"
            "• 链接类型：直播间分享链接 (" + link + ")\n"
            "• 解析到的直播间：https://live.douyin.com/7301234567\n"
            "• 房间号：7301234567\n"
            "• 检测结果：无法获取主播昵称（可能主播已下播或链接已失效）\n\n解决方法：\n"
            "1. 如果要添加该主播，请在主播开播时重新获取分享链接\n"
            "2. 或者使用主播的用户主页链接（格式：www.douyin.com/user/xxx）\n"
            "3. 用户主页链接可以长期使用，不受开播状态影响");
  EXPECT_TRUE(app_.GetStreamers().empty());
  // A refused streamer leaves nothing behind, not even a newly created data file.
  EXPECT_FALSE(std::filesystem::exists(storage_.dataFile()));
}

TEST_F(RegistryAgainstFake, CachedNicknameWinsWithoutAnyRequest) {
  // Stored under the normalised room address, the same one that is then added. No page is
  // registered for the room, so the name can only come from the cache.
  cacheNickname("https://live.douyin.com/7301234567", "缓存昵称", CacheNote::kLiveRoom);
  auto added = app_.AddStreamer("https://live.douyin.com/7301234567");
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added->Name, "缓存昵称");
  EXPECT_EQ(fake_.hits("live.douyin.com", "/7301234567"), 0);
}

}  // namespace
}  // namespace ombrix::douyin
