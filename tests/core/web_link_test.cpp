/*
 * Checks which addresses may be handed on to be opened: isWebLink gives the plain verdict, and
 * requireWebLink turns a refusal into an error Status and a log line. A table covers the verdict,
 * a captured log the refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_test_support.h"
#include "core/utils/web_link.h"

namespace ombrix::utils {
namespace {

TEST(WebLink, OnlyHttpAndHttpsLinksWithAHostPass) {
  struct Case {
    std::string url;
    bool web;
  };
  // Blanks and control characters refuse a link wherever they stand. The last entry needs its
  // explicit length of 27, which is 25 characters of address, the NUL and the x; a plain literal
  // would end at the NUL and pass as a good link.
  const std::vector<Case> cases = {
      {"https://live.douyin.com/7300000001", true},
      {"http://www.douyin.com/user/MS4wLjABAAAA", true},
      {"HTTPS://LIVE.DOUYIN.COM/1", true},
      {"https://[::1]:8443/x?a=b#c", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ombrix://app/index.html", false},
      {"mailto:someone@example.com", false},
      {"smb://server/share", false},
      {"httpsx://live.douyin.com/1", false},
      {"http:/live.douyin.com/1", false},
      {"//live.douyin.com/1", false},
      {"live.douyin.com/1", false},
      {"", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https://@evil/", false},
      {" https://live.douyin.com/1", false},
      {"https://live.douyin.com/1 file:///etc/passwd", false},
      {"https://live.douyin.com/1\nfile:///etc/passwd", false},
      {std::string("https://live.douyin.com/1\0x", 27), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWebLink(c.url), c.web) << c.url;
}

TEST(WebLink, ARefusalIsLoggedOnceWithTheLinkEscaped) {
  test::LogCapture log;
  // An empty Status means the link is accepted.
  EXPECT_FALSE(requireWebLink("https://live.douyin.com/1").has_value());
  Status refused = requireWebLink("file:///tmp/x\n伪造的日志行");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message(), "只能打开网页地址: \"file:///tmp/x\\n伪造的日志行\"");
  // The accepted link logged nothing, and the line break inside the refused one did not start a
  // second line.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "⚠️ 已拒绝打开非网页地址: \"file:///tmp/x\\n伪造的日志行\"");
}

}  // namespace
}  // namespace ombrix::utils
