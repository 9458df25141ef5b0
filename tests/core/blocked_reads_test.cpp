// How Douyin's refusals are told from pages and from a room's own answers: the verdicts
// alone, and the HTTP read of a live room against the fake Douyin refusing it in each way
// it does, answering a gone room's 403 itself, resetting the connection during or after
// the TLS handshake, or challenging it for the __ac_nonce cookie first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/log/logger.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/stream_data.h"
#include "support/fake_douyin.h"
#include "support/resetting_peer.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;
using Refusal = test::DouyinGate::Refusal;

using http::FailureStage;

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  http::Failure failure;
  bool blocked;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class BlockedAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BlockedAnswer, IsToldFromOtherFailures) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(isBlockedAnswer(c.status, c.body, c.failure), c.blocked);
}

const http::Failure kAnswered{};
const std::string kStockPage =
    "<html><head><title>403 Forbidden</title></head><body><center><h1>403 Forbidden</h1></center>"
    "<hr><center>Tengine</center></body></html>";
// The site's own page for a room that is no more: its scripts, no room in their state.
const std::string kGoneRoomPage =
    "<html><head><title>抖音直播</title></head><body><script>(self.__pace_f=self.__pace_f||[]).push([0])"
    "</script><script>self.__pace_f.push([1,\"0:{\\\"P\\\":null}\\n\"])</script><div>直播间不存在</div></body></html>";

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedAnswer,
    ::testing::Values(
        AnswerCase{"Status444", 444, "", kAnswered, true},
        AnswerCase{"Status403Word", 403, "Forbidden", kAnswered, true},
        AnswerCase{"Status403Empty", 403, "", kAnswered, true},
        AnswerCase{"Status403StockPage", 403, kStockPage, kAnswered, true},
        AnswerCase{"Status403Captcha", 403, "<title>验证码中间页</title><script>var a=1</script>", kAnswered, true},
        AnswerCase{"Status403SitesPageOfAGoneRoom", 403, kGoneRoomPage, kAnswered, false},
        AnswerCase{"Status403SitesUserPage", 403, "<script id=\"RENDER_DATA\" type=\"application/json\">%7B%7D</script>",
                   kAnswered, false},
        AnswerCase{"Status403ApiVerdict", 403, R"({"status_code":4001038,"data":{}})", kAnswered, false},
        AnswerCase{"Status403JsonWithoutVerdict", 403, R"({"message":"forbidden"})", kAnswered, true},
        AnswerCase{"EmptyBody", 200, " \r\n", kAnswered, true},
        AnswerCase{"CaptchaPage", 200, "<title>验证码中间页</title>", kAnswered, true},
        AnswerCase{"ResetInTheTlsHandshake", 0, "", {FailureStage::kTlsHandshake, true}, true},
        AnswerCase{"ResetAfterTheTlsHandshake", 0, "", {FailureStage::kTransfer, true}, false},
        AnswerCase{"TlsFailureWithoutAReset", 0, "", {FailureStage::kTlsHandshake, false}, false},
        AnswerCase{"ResetBeforeAConnection", 0, "", {FailureStage::kConnect, true}, false},
        AnswerCase{"NoRoute", 0, "", {FailureStage::kConnect, false}, false},
        AnswerCase{"TimeLimit", 0, "", {FailureStage::kTimeLimit, false}, false},
        AnswerCase{"NotFound", 404, "not found", kAnswered, false},
        AnswerCase{"ServerError", 502, "", kAnswered, false},
        AnswerCase{"PlainPage", 200, "<html>今天不开播</html>", kAnswered, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockedPage, OnlyAPageWithoutDataThatIsACaptchaOrEmpty) {
  EXPECT_TRUE(isBlockedPage("<html><body><div>验证码</div></body></html>", false));
  EXPECT_TRUE(isBlockedPage("<html><head><title>x</title></head><body>\n</body></html>", false));
  EXPECT_FALSE(isBlockedPage("<html><body><div>验证码</div></body></html>", true));  // a login box
  EXPECT_FALSE(isBlockedPage("<html><body><div id=\"profile\">加载中</div></body></html>", false));
}

TEST(DouyinPageHost, TheSitesOwnHostsCountAndItsCdnsDoNot) {
  DouyinHosts hosts{"live.douyin.com", "www.douyin.com", "v.douyin.com", "webcast.amemv.com",
                    "www.iesdouyin.com", "iesdouyin.com", "douyin.com"};
  for (const char* own : {"https://live.douyin.com/123", "https://www.douyin.com/aweme/v1/web/user/profile",
                          "https://mcs.douyin.com/list", "https://WEBCAST.amemv.com/webcast/room",
                          "https://www.iesdouyin.com/share/user/x", "https://douyin.com/"}) {
    EXPECT_TRUE(isDouyinPageHost(own, hosts)) << own;
  }
  for (const char* cdn : {"https://p3-pc.douyinpic.com/img/a.jpeg", "https://lf-douyin.bytescm.com/x.js",
                          "https://pull-flv-l1.douyincdn.com/stage/a.flv", "https://evil.com/douyin.com",
                          "https://notdouyin.com/", "data:text/plain,douyin.com"}) {
    EXPECT_FALSE(isDouyinPageHost(cdn, hosts)) << cdn;
  }
}

TEST(ChallengeNonce, ReadFromSetCookie) {
  EXPECT_EQ(challengeNonce("__ac_nonce=0675f1; Path=/; Secure"), "0675f1");
  EXPECT_EQ(challengeNonce("ttwid=1; Path=/;__ac_nonce=abc; Secure"), "abc");
  EXPECT_EQ(challengeNonce("x__ac_nonce=abc"), "");
  EXPECT_EQ(challengeNonce("ttwid=1; Path=/"), "");
}

class RoomReadAgainstFake : public ::testing::Test {
 protected:
  RoomReadAgainstFake() {
    log::setEchoToStdout(false);
    fake_.install();
    test::LiveRoomPageOptions room;
    room.nickname = "限流主播";
    fake_.liveRoom(kRoom, room);
  }
  static constexpr const char* kRoom = "7301234567";
  const std::string link_ = std::string("https://live.douyin.com/") + kRoom;
  test::FakeDouyin fake_;
};

struct RefusalCase {
  const char* name;
  Refusal refusal;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RoomReadRefused : public RoomReadAgainstFake, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RoomReadRefused, IsBlockedNotARoomAndComesBackAfterTheBan) {
  ASSERT_FALSE(ReadRoomPage(link_).blocked);
  fake_.gate().banNow(1h, GetParam().refusal);
  RoomPageRead read = ReadRoomPage(link_);
  EXPECT_TRUE(read.blocked);
  EXPECT_EQ(read.room.AnchorName, "");
  EXPECT_EQ(read.room.RoomInfo.Room.Status, 0);
  fake_.gate().banNow(0ms, GetParam().refusal);
  read = ReadRoomPage(link_);
  EXPECT_FALSE(read.blocked);
  EXPECT_EQ(read.room.AnchorName, "限流主播");
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomReadRefused,
                         ::testing::Values(RefusalCase{"Captcha", Refusal::kCaptcha},
                                           RefusalCase{"Status444", Refusal::kStatus444},
                                           RefusalCase{"Status403", Refusal::kStatus403},
                                           RefusalCase{"EmptyBody", Refusal::kEmptyBody}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoomReadAgainstFake, AMissingPageIsNotARefusal) {
  RoomPageRead read = ReadRoomPage("https://live.douyin.com/7300000000");
  EXPECT_FALSE(read.blocked);
  EXPECT_EQ(read.room.AnchorName, "");
}

TEST_F(RoomReadAgainstFake, TheSitesOwn403ForAGoneRoomIsNotARefusal) {
  fake_.route("live.douyin.com", "/7300000001", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(kGoneRoomPage, "text/html; charset=utf-8");
  });
  RoomPageRead read = ReadRoomPage("https://live.douyin.com/7300000001");
  EXPECT_FALSE(read.blocked);
  EXPECT_EQ(read.room.AnchorName, "");
}

struct ResetCase {
  const char* name;
  test::ResettingPeer::When when;
  bool blocked;
};
void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }

class RoomReadReset : public RoomReadAgainstFake, public ::testing::WithParamInterface<ResetCase> {};

// The room's host resets the connection: a refusal only while TLS is being set up.
TEST_P(RoomReadReset, CountsAsARefusalOnlyDuringTheHandshake) {
  test::ResettingPeer peer(GetParam().when, fake_.certificate());
  config::Config c = fake_.config();
  c.network.connectTo = {{"live.douyin.com", "443", "127.0.0.1", std::to_string(peer.port())}};
  config::setCurrent(c);
  RoomPageRead read = ReadRoomPage(link_);
  EXPECT_EQ(read.blocked, GetParam().blocked);
  EXPECT_EQ(read.room.AnchorName, "");
  EXPECT_GE(peer.resets(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomReadReset,
    ::testing::Values(ResetCase{"DuringTheTlsHandshake", test::ResettingPeer::When::kDuringTlsHandshake, true},
                      ResetCase{"AfterTheTlsHandshake", test::ResettingPeer::When::kAfterTlsHandshake, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoomReadAgainstFake, TheCookieChallengeIsAnsweredOnceWithItsCookie) {
  fake_.gate().requireNonce(true);
  RoomPageRead read = ReadRoomPage(link_);
  EXPECT_FALSE(read.blocked);
  EXPECT_EQ(read.room.AnchorName, "限流主播");
  EXPECT_EQ(fake_.gate().challenges(), 1);
  EXPECT_EQ(fake_.hits("live.douyin.com", std::string("/") + kRoom), 2);
}

}  // namespace
}  // namespace ombrix::douyin
