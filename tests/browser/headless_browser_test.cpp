/*
 * Drives one real headless browser per test against a fake Douyin server, from navigation to the
 * end of its processes. Settings come from the fake's config, so real host names lead to the fake
 * and its certificate is accepted. Each navigation runs under a token derived from the browser's
 * own, which ends it on a timeout or when the browser is cancelled. Closing is judged from
 * outside, by looking for processes that belong to the profile folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "browser_test_support.h"
#include "core/browser/headless_browser.h"
#include "support/fake_douyin.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

// Generous: Chromium starts in about a second; this only keeps a broken run from hanging.
constexpr auto kLimit = 60s;

// The script joins the sentence from two pieces, so "drawn by script" is nowhere in the source and
// can only be found if the script ran.
const char* kRenderedPage = R"(<!DOCTYPE html><html><head><title>t</title></head><body>
<script>document.body.appendChild(document.createElement('p')).textContent = 'drawn ' + 'by script';</script>
</body></html>)";

// Polls every 20 ms until no process matches the profile folder. The last look after the loop
// decides, so processes that end right at the bound still count as gone.
bool goneWithin(const std::string& profileDir, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!test::processesWith(profileDir).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  return test::processesWith(profileDir).empty();
}

TEST(HeadlessBrowser, RendersAPageReachedUnderItsRealHostNameAndEndsEveryProcess) {
  test::FakeDouyin fake;
  fake.page("www.douyin.com", "/render", kRenderedPage);
  HeadlessBrowser browser(settingsFromConfig(fake.config()));
  auto limit = browser.token().childWithTimeout(kLimit);

  // The resolver rule sends www.douyin.com:443 to the fake's port and the pinned test
  // authority vouches for its certificate; without either there is no page.
  Status navigated = browser.navigate(limit, test::FakeDouyin::url("www.douyin.com", "/render"));
  // A Status holds a value only on failure, so an empty one means the page loaded.
  ASSERT_FALSE(navigated) << navigated->message();
  auto html = browser.outerHtml(limit, "html");
  ASSERT_TRUE(html.ok()) << html.error().message();
  EXPECT_TRUE(html.value().starts_with("<html>")) << html.value();
  EXPECT_NE(html.value().find("<p>drawn by script</p>"), std::string::npos) << html.value();

  std::string profile = browser.profileDir();
  ASSERT_FALSE(profile.empty());
  EXPECT_FALSE(test::processesWith(profile).empty());
  browser.close();
  EXPECT_TRUE(goneWithin(profile, 10s));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST(HeadlessBrowser, ACertificateFromAnUntrustedAuthorityIsAPageLoadError) {
  test::FakeDouyin fake;
  fake.page("www.douyin.com", "/render", kRenderedPage);
  config::Config c = fake.config();
  // Only the authority is dropped; the rule that leads the host to the fake stays, so the
  // connection is made and fails on the certificate.
  c.network.caFile.clear();
  HeadlessBrowser browser(settingsFromConfig(c));
  Status error = browser.navigate(browser.token().childWithTimeout(kLimit),
                                  test::FakeDouyin::url("www.douyin.com", "/render"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "page load error net::ERR_CERT_AUTHORITY_INVALID");
}

TEST(HeadlessBrowser, CancelFromAnotherThreadEndsASleepAtOnce) {
  test::FakeDouyin fake;
  fake.page("www.douyin.com", "/render", kRenderedPage);
  HeadlessBrowser browser(settingsFromConfig(fake.config()));
  auto limit = browser.token().childWithTimeout(kLimit);
  Status navigated = browser.navigate(limit, test::FakeDouyin::url("www.douyin.com", "/render"));
  ASSERT_FALSE(navigated) << navigated->message();

  std::thread canceller([&] {
    // Gives the main thread time to enter the sleep, so the cancel interrupts a wait already under
    // way.
    std::this_thread::sleep_for(200ms);
    browser.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Status slept = browser.sleep(limit, 50s);
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the assertions: a fatal one returns from the test, and destroying a joinable
  // thread would terminate the program.
  canceller.join();
  ASSERT_TRUE(slept.has_value());
  EXPECT_EQ(slept->message(), "cancelled");
  EXPECT_LT(took, 25s);  // half the sleep: a safety bound, the real figure is ~200 ms

  // Later actions of a cancelled context fail too, without a second browser.
  EXPECT_FALSE(browser.outerHtml(limit, "html").ok());
  std::string profile = browser.profileDir();
  browser.close();
  EXPECT_TRUE(goneWithin(profile, 10s));
}

}  // namespace
}  // namespace ombrix::browser
