/*
 * Checks, on short strings and without a browser, how a user page's text is turned into a
 * nickname, a room id and the decision whether it is a profile at all. The nickname search goes
 * through title, data and meta in that order and ends at the first group whose match leaves a
 * name. Within a group the order of the patterns decides, not the position in the page. The tables
 * pair a page with its expected result, and an empty string stands for nothing found. The last
 * tests cover the diagnostic file name and the nickname cache.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service/douyin/nickname_cache.h"
#include "core/service/douyin/user_page_patterns.h"

namespace ombrix::douyin {
namespace {

// The sources also list a group whose match trimmed to nothing, so they show the path of the
// search and not only the group that gave the name.
struct NicknameCase {
  const char* page;
  const char* nickname;
  std::vector<NicknameSource> sources;  // the groups that matched, in order
};

// Compares both the final name and the order of the groups. The right name found by way of the
// wrong group fails as well.
void expectNickname(const NicknameCase& c) {
  std::vector<NicknameStep> steps = findNickname(c.page);
  EXPECT_EQ(nicknameOf(steps), c.nickname) << c.page;
  std::vector<NicknameSource> sources;
  for (const auto& s : steps) sources.push_back(s.source);
  EXPECT_EQ(sources, c.sources) << c.page;
}

constexpr auto kTitle = NicknameSource::kTitle;
constexpr auto kData = NicknameSource::kData;
constexpr auto kMeta = NicknameSource::kMeta;

// A name is trimmed after the ending is cut: two spaces, 小明 and the ending give just 小明. If
// nothing is left after that, the search goes on with the next group.
TEST(UserPagePatterns, TitleGroup) {
  const NicknameCase cases[] = {
      {"<title>晚风电台的抖音</title>", "晚风电台", {kTitle}},
      {"<title>  小明 - 抖音</title>", "小明", {kTitle}},
      {"<title>小红 的个人主页</title>", "小红", {kTitle}},
      {"<title>抖音 - 大白</title>", "大白", {kTitle}},
      // The first title pattern that matches decides, whatever later ones would give.
      {"<title>抖音 - 丙的抖音</title>", "抖音 - 丙", {kTitle}},
      // A title name ends the search: data and meta are not consulted.
      {"<title>甲的抖音</title><div data-nickname=\"乙\"></div>", "甲", {kTitle}},
      // A title match that trims to nothing lets the data group decide.
      {"<title>   的抖音</title><div data-nickname=\"乙\"></div>", "乙", {kTitle, kData}},
  };
  for (const auto& c : cases) expectNickname(c);
}

// Several cases have backslashes before their quotes, as in JSON nested in a script string; raw
// literals keep those backslashes for the patterns to see. The order of decoding shows in
// a&amp;quot;b: the pass for &quot; finds nothing, then &amp; becomes an ampersand and a&quot;b
// remains. The other order would decode twice and end with a bare quote.
TEST(UserPagePatterns, DataGroupTrimsAndDecodesEntitiesInOrder) {
  const NicknameCase cases[] = {
      {R"({"nickname" : "阿杰"})", "阿杰", {kData}},
      {R"({"nickName":"Bob"})", "Bob", {kData}},
      {R"(\"nickname\":\"小新\")", "小新", {kData}},
      {R"(\"nickName\":\"小葵\")", "小葵", {kData}},
      {R"({"name": " Carol "})", "Carol", {kData}},
      {R"(\"name\":\"风间\")", "风间", {kData}},
      {"nickname='Dan'", "Dan", {kData}},
      {"nickname=&quot;Eve&quot;", "Eve", {kData}},
      {R"(<div data-nickname="Tom &amp; Jerry">)", "Tom & Jerry", {kData}},
      {R"(<div data-nickname="&lt;b&gt; x">)", "<b> x", {kData}},
      // "&quot;" is decoded before "&amp;", so an escaped entity stays an entity.
      {R"(<div data-nickname="a&amp;quot;b">)", "a&quot;b", {kData}},
      // Pattern order, not position in the page, decides.
      {R"({"name":"X"} {"nickname":"Y"})", "Y", {kData}},
  };
  for (const auto& c : cases) expectNickname(c);
}

// Here trimming comes before the cut, so a space in front of the ending stays in the name. Only
// one ending goes: 老王的抖音主页 - 抖音 loses its last part and keeps 的抖音主页.
TEST(UserPagePatterns, MetaGroupCutsTheEndings) {
  const NicknameCase cases[] = {
      {R"(<meta name="author" content="小鱼的抖音主页">)", "小鱼", {kMeta}},
      {R"(<meta data-x="1" property="og:title" content="大熊 - 抖音">)", "大熊", {kMeta}},
      {R"(<meta name="twitter:title" content=" 老王的抖音主页 - 抖音 ">)", "老王的抖音主页", {kMeta}},
      // No trimming after the cut.
      {R"(<meta name="author" content="阿三 的抖音主页">)", "阿三 ", {kMeta}},
      {"<html><body>nothing here</body></html>", "", {}},
  };
  for (const auto& c : cases) expectNickname(c);
}

// A link counts with an id of a single digit, while the nine-digit values in the roomId and
// room_id cases give nothing and the ten-digit ones pass.
TEST(UserPagePatterns, LiveRoomPatterns) {
  DouyinHosts hosts;
  hosts.live = "live.douyin.com";
  hosts.webcast = "webcast.amemv.com";
  struct Case {
    const char* page;
    const char* roomId;  // empty: not live
  };
  const Case cases[] = {
      {R"(<a href="https://live.douyin.com/123">)", "123"},
      {"http://live.douyin.com/7", "7"},
      {"see live.douyin.com/456 now", "456"},
      {"webcast.amemv.com/789", "789"},
      {R"("roomId":"7391234567")", "7391234567"},
      {R"("roomId": 739123456)", ""},
      {"room_id=7391234567", "7391234567"},
      {R"(room_id": 739123456)", ""},
      // Dots of the host are literal.
      {"https://liveXdouyinXcom/123", ""},
      // Pattern order decides: the link wins over an earlier room_id.
      {"room_id=1234567890 https://live.douyin.com/55", "55"},
  };
  for (const auto& c : cases) {
    auto match = findLiveRoom(c.page, hosts);
    EXPECT_EQ(match ? match->roomId : "", c.roomId) << c.page;
  }
  // The patterns follow the hosts passed in, with the dots escaped, and the match reports the
  // pattern text that found it. The probe logs that text, so its exact form matters.
  hosts.live = "live.example.test";
  auto configured = findLiveRoom("https://live.example.test/42", hosts);
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->roomId, "42");
  EXPECT_EQ(configured->pattern, R"(https?://live\.example\.test/(\d+))");
}

// The label alone is not enough: it needs a colon, full-width or ASCII, with nothing but tags,
// comments or spaces in between. That keeps the login link 抖音号登录 from passing for a profile.
TEST(UserPagePatterns, ProfileMarksAreTheAccountLine) {
  struct Case {
    const char* page;
    bool marked;
  };
  const Case cases[] = {
      {"<p>抖音号：acdc_fan</p>", true},
      {"<p>抖音号: 12345</p>", true},
      {"<span>抖音号</span><!-- --><span>：</span><span>x</span>", true},
      {"<p>抖音号 &nbsp;：x</p>", true},
      {"<title>晚风电台的抖音</title><div>登录后查看更多内容</div>", false},
      {"<a>抖音号登录</a>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasProfileMarks(c.page), c.marked) << c.page;
}

// A forbidden character becomes exactly one underscore, so AC/DC turns into AC_DC, and the Chinese
// characters stay as they are. The number is appended unchanged.
TEST(UserPagePatterns, DiagnosticFileNameReplacesCharactersNoFileNameMayHold) {
  EXPECT_EQ(diagnosticFileName("AC/DC乐迷", 1700000000), "debug_AC_DC乐迷_1700000000.html");
  EXPECT_EQ(diagnosticFileName("a\\b:c*d?e\"f<g>h|i", 1), "debug_a_b_c_d_e_f_g_h_i_1.html");
  EXPECT_EQ(diagnosticFileName("two\nlines", 2), "debug_two_lines_2.html");
}

// The cache is reached through free functions and is not reset here, so the test uses a link of
// its own. A trailing slash makes a different key, and a miss gives an empty string. A second
// entry for the same link replaces the first, even when its note differs.
TEST(NicknameCache, ReturnsOnlyExactLinks) {
  cacheNickname("https://www.douyin.com/user/cache-test", "缓存测试", CacheNote::kUserPage);
  EXPECT_EQ(GetCachedNickname("https://www.douyin.com/user/cache-test"), "缓存测试");
  EXPECT_EQ(GetCachedNickname("https://www.douyin.com/user/cache-test/"), "");
  cacheNickname("https://www.douyin.com/user/cache-test", "改名了", CacheNote::kStreamer);
  EXPECT_EQ(GetCachedNickname("https://www.douyin.com/user/cache-test"), "改名了");
}

}  // namespace
}  // namespace ombrix::douyin
