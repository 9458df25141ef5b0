/*
 * Pins down which links and room IDs are recognised in shared text and in page source. Two
 * table-driven suites cover the extraction functions, which take one string and give one string
 * back, while the page tests mine HTML with the host set from currentHosts(). The tables hold near
 * misses beside the hits, because the patterns are tried in order and a loosened one would change
 * which link wins.
 */
#include <gtest/gtest.h>

#include "core/log/logger.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/page_mining.h"
#include "core/service/douyin/short_link.h"
#include "core/service/douyin/url_extraction.h"

namespace ombrix::douyin {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string want;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Gives the case its readable name in the test list; such names must be unique within a suite and
// may hold only letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class ExtractPcUrl : public ::testing::TestWithParam<Case> {};

// A match that is too short is given up for the next pattern, not for a later match of the same
// one. In "live.douyin.com/123" the 3 digits are refused and web_rid supplies 7654321, but
// "live.douyin.com/12 live.douyin.com/123456" gives nothing, as only the 12 is looked at.
TEST_P(ExtractPcUrl, FindsTheFirstAcceptableRoomId) {
  EXPECT_EQ(extractDouyinPCURL(GetParam().input), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPcUrl,
    ::testing::Values(
        Case{"Empty", "", ""},
        Case{"EscapedSlashes", R"(x https:\/\/live.douyin.com\/123456789 y)", "https://live.douyin.com/123456789"},
        Case{"WebRid19Digits", R"({"webRid":"1234567890123456789"})", "https://live.douyin.com/1234567890123456789"},
        Case{"WebRid21DigitsIsTooLong", R"({"webRid":"123456789012345678901"})", ""},
        Case{"ShortCaptureFallsToNextPattern", R"(live.douyin.com/123 "web_rid":"7654321")",
             "https://live.douyin.com/7654321"},
        Case{"RoomIdNeedsEightDigits", R"({"roomId":"1234567"})", ""},
        Case{"RoomIdEightDigits", R"({"roomId":"12345678"})", "https://live.douyin.com/12345678"},
        Case{"EscapedQuotesNotFoundHere", R"({\"roomId\":\"1234567890\"})", ""},
        Case{"OnlyFirstMatchOfAPatternCounts", "live.douyin.com/12 live.douyin.com/123456", ""}),
    caseName);

class ExtractUrl : public ::testing::TestWithParam<Case> {};

// The result is not always a link: text without one comes back trimmed, including the ideographic
// space U+3000, so callers cannot take a non-empty result as proof of a link. A room link loses
// its query, while webcast and user links keep theirs.
TEST_P(ExtractUrl, PicksTheDouyinLinkOutOfText) { EXPECT_EQ(ExtractDouyinURL(GetParam().input), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractUrl,
    ::testing::Values(
        Case{"ShareText", "7.94 复制打开抖音，看看【小明的作品】 https://v.douyin.com/iRNBho6u/ 12@a.com :9pm",
             "https://v.douyin.com/iRNBho6u/"},
        Case{"ShortCodeCutAtHyphen", "https://v.douyin.com/abc-def/", "https://v.douyin.com/abc"},
        Case{"LiveRoomWithoutQuery", "https://live.douyin.com/123456789?from=share", "https://live.douyin.com/123456789"},
        Case{"WebcastKeepsQuery", "看 https://webcast.amemv.com/douyin/webcast/reflow/7?u=1 吧",
             "https://webcast.amemv.com/douyin/webcast/reflow/7?u=1"},
        Case{"UserPage", "https://www.douyin.com/user/MS4wLjAB?x=1 end", "https://www.douyin.com/user/MS4wLjAB?x=1"},
        Case{"ShareHostUserPage", "https://www.iesdouyin.com/share/user/MS4w?u=1", "https://www.iesdouyin.com/share/user/MS4w?u=1"},
        Case{"BareShareDomainIsNotExtracted", "  https://iesdouyin.com/share/user/MS4w  ", "https://iesdouyin.com/share/user/MS4w"},
        Case{"NoLinkGivesTrimmedText", "\u3000 hello \t", "hello"}),
    caseName);

TEST(PageMining, LiveRoomLinkWithQueryIsReturnedWhole) {
  // A 5-digit room is too short for every ID pattern; the harvest keeps the full link.
  std::string page = R"(<a href="https://live.douyin.com/12345?enter=share">go</a>)";
  EXPECT_EQ(minePageForLiveRoom(page, currentHosts()), "https://live.douyin.com/12345?enter=share");
}

// The backslashes before the quotes are part of the page text, as in JSON held inside a script
// string. extractDouyinPCURL finds nothing in such input, so mining has to handle this form in
// addition.
TEST(PageMining, EscapedRoomIdWithTenDigitsIsFound) {
  std::string page = R"(<script>var d="{\"room_id\":\"7301234567\"}"</script>)";
  EXPECT_EQ(minePageForLiveRoom(page, currentHosts()), "https://live.douyin.com/7301234567");
}

TEST(PageMining, UserPageIsTheSecondChoice) {
  // The image address is also on a douyin.com host but must not be chosen over the user page.
  std::string page = R"(<a href='https://www.douyin.com/user/MS4w_x-1?a=b'>u</a> <img src="https://p.douyin.com/x.png">)";
  EXPECT_EQ(minePageForLiveRoom(page, currentHosts()), "https://www.douyin.com/user/MS4w_x-1?a=b");
}

TEST(PageMining, HarvestStripsTrailingCharactersAndDropsDuplicates) {
  std::string page = R"(x https://a.douyin.com/p)] "https://a.douyin.com/p" url(https://b.douyin.com/q))";
  // Trimming comes before the comparison: the first link loses its ")]" and only then equals the
  // second. The order of first appearance is kept.
  auto links = harvestDouyinLinks(page, currentHosts());
  EXPECT_EQ(links, (std::vector<std::string>{"https://a.douyin.com/p", "https://b.douyin.com/q"}));
}

TEST(PageMining, NothingFoundGivesEmptyText) {
  // A bare number without a link or a key before it is not taken for a room.
  EXPECT_EQ(minePageForLiveRoom("<html>nothing here 123</html>", currentHosts()), "");
}

}  // namespace
}  // namespace ombrix::douyin
