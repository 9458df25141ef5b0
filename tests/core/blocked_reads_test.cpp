// How Douyin's refusals are told from pages: the verdicts alone, and the HTTP read of a
// live room against the fake Douyin refusing it in each way it does, or challenging it
// for the __ac_nonce cookie first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/log/logger.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/stream_data.h"
#include "support/fake_douyin.h"

namespace ombrix::douyin {
namespace {

using namespace std::chrono_literals;
using Refusal = test::DouyinGate::Refusal;

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  std::string error;
  bool blocked;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class BlockedAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BlockedAnswer, IsToldFromOtherFailures) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(isBlockedAnswer(c.status, c.body, c.error), c.blocked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedAnswer,
    ::testing::Values(
        AnswerCase{"Status444", 444, "", "", true},
        AnswerCase{"Status403", 403, "Forbidden", "", true},
        AnswerCase{"EmptyBody", 200, " \r\n", "", true},
        AnswerCase{"CaptchaPage", 200, "<title>验证码中间页</title>", "", true},
        AnswerCase{"ResetInTls", 0, "", "OpenSSL SSL_connect: Connection reset by peer", true},
        AnswerCase{"NotFound", 404, "not found", "", false},
        AnswerCase{"ServerError", 502, "", "", false},
        AnswerCase{"NoRoute", 0, "", "Failed to connect to live.douyin.com port 443", false},
        AnswerCase{"TimeLimit", 0, "", "Operation timed out after 30001 milliseconds", false},
        AnswerCase{"PlainPage", 200, "<html>今天不开播</html>", "", false}),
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
