#include <gtest/gtest.h>

#include <chrono>

#include "core/browser/headless_browser.h"
#include "support/fake_douyin.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

// A stored streamer link is outside text: the browser opens http and https pages only,
// and a refused address does not even start Chromium.
TEST(HeadlessBrowserAddresses, OnlyWebPagesAreOpened) {
  test::FakeDouyin fake;
  HeadlessBrowser browser(settingsFromConfig(fake.config()));
  auto limit = browser.token().childWithTimeout(60s);
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "chrome://version/", "data:text/html,x",
                          "about:blank", "view-source:https://www.douyin.com/", "https://", "https://a b"}) {
    Status error = browser.navigate(limit, url);
    ASSERT_TRUE(error.has_value()) << url;
    EXPECT_EQ(error->message().rfind("not a web address", 0), 0u) << error->message();
  }
  EXPECT_TRUE(browser.profileDir().empty()) << "a browser was started for a refused address";
}

}  // namespace
}  // namespace ombrix::browser
