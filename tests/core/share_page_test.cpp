// The 抖音号 a user's share page names, and the sec_uid of a user-page link.
#include <gtest/gtest.h>

#include "core/service/douyin/share_page.h"

namespace ombrix::douyin {
namespace {

// Shared by both suites below. An empty expected text means that no id may be taken from the
// input.
struct TextCase {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest allows only letters, digits and underscores in a parameter name, so "plain json"
// becomes plain_json. Names must still differ after this. The cast is needed because isalnum is
// undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class UniqueIdInSharePage : public ::testing::TestWithParam<TextCase> {};

TEST_P(UniqueIdInSharePage, ReadsOnlyWhatCanBeADouyinId) {
  EXPECT_EQ(uniqueIdInSharePage(GetParam().text), GetParam().expected);
}

// A value with a character outside an id is refused whole and not cut short: a?b=1 gives nothing,
// not a. The same goes for length, where 33 letters give nothing.
INSTANTIATE_TEST_SUITE_P(
    Pages, UniqueIdInSharePage,
    ::testing::Values(
        TextCase{"plain json", R"(<script>window._ROUTER_DATA = {"user_info":{"unique_id":"dy.name_01"}}</script>)",
                 "dy.name_01"},
        TextCase{"escaped in a string", R"(self.__pace_f.push([1,"{\"unique_id\":\"abc123\"}"]))", "abc123"},
        TextCase{"spaces around the colon", R"({"unique_id" : "x_y"})", "x_y"},
        // An address is built from it: nothing that could change the path.
        TextCase{"a path in it", R"({"unique_id":"../user/x"})", ""},
        TextCase{"a query in it", R"({"unique_id":"a?b=1"})", ""},
        TextCase{"empty", R"({"unique_id":""})", ""},
        TextCase{"too long", R"({"unique_id":")" + std::string(33, 'a') + R"("})", ""},
        TextCase{"captcha page", "<html><title>验证码中间页</title></html>", ""}),
    caseName);

// A type of its own keeps these links apart from the page texts above, since cases are bound to
// the fixture class.
class SecUidOfUserPage : public ::testing::TestWithParam<TextCase> {};

TEST_P(SecUidOfUserPage, TakesTheIdOfAUserPageLinkOnly) {
  EXPECT_EQ(secUidOfUserPage(GetParam().text), GetParam().expected);
}

// A query after the id is dropped, but a percent sign inside it refuses the link. The other host
// begins with the right one, so the host must be compared to its end.
INSTANTIATE_TEST_SUITE_P(
    Links, SecUidOfUserPage,
    ::testing::Values(
        TextCase{"user page", "https://www.douyin.com/user/MS4wLjABAAAA-x_9", "MS4wLjABAAAA-x_9"},
        TextCase{"with a query", "https://www.douyin.com/user/MS4wLjABAAAAq?from=share", "MS4wLjABAAAAq"},
        TextCase{"live room", "https://live.douyin.com/7300000001", ""},
        TextCase{"another host", "https://www.douyin.com.evil.test/user/MS4wLjABAAAA", ""},
        TextCase{"too short to be one", "https://www.douyin.com/user/short", ""},
        TextCase{"odd characters", "https://www.douyin.com/user/MS4w%2e%2e%2fx", ""}),
    caseName);

}  // namespace
}  // namespace ombrix::douyin
