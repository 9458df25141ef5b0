// A render loads what a read needs (the document and its scripts), not the page's
// pictures and styles, which make most of a real page's weight.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "browser_test_support.h"
#include "core/browser/shared_browser.h"
#include "core/service/douyin/read_plans.h"
#include "support/fake_douyin.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;

// The fake counts requests for each path, and those counters are the evidence: the first render
// must fetch the script once and neither the stylesheet nor the picture. The counters run on over
// both renders, so the zero checks have to come before the render that loads everything.
TEST(RenderWeight, PicturesAndStylesAreNotLoadedScriptsAreAndTheReadIsTheSame) {
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.install();
  fake.page("www.douyin.com", "/user/light",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>轻主播的抖音</title>"
            "<link rel=\"stylesheet\" href=\"/static/page.css\"></head><body>"
            "<img src=\"/static/avatar.png\"><div id=\"profile\"></div>"
            "<script src=\"/static/page.js\"></script></body></html>");
  fake.page("www.douyin.com", "/static/page.css", "body { font-family: sans-serif; }", "text/css");
  fake.page("www.douyin.com", "/static/avatar.png", "not really a picture", "image/png");
  // The account line is not in the HTML; this script writes it into the empty div. Finding it in a
  // read therefore shows that the script was fetched and also ran.
  fake.page("www.douyin.com", "/static/page.js",
            "document.getElementById('profile').textContent = '抖音号：light';", "application/javascript");

  SharedBrowserOptions options;
  config::Config config = fake.config();
  // The lambda holds its own copy of the configuration, so it does not depend on the local
  // variable.
  options.settings = [config] { return settingsFromConfig(config); };
  options.maxProbes = 1;
  SharedBrowser shared(std::move(options));
  const douyin::ProbeTimings timings{60s, 2s};

  auto read = shared.render({}, "https://www.douyin.com/user/light", douyin::userPageReadPlan(timings));
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_NE(read->find("抖音号：light"), std::string::npos);
  EXPECT_EQ(fake.hits("www.douyin.com", "/static/page.js"), 1);
  EXPECT_EQ(fake.hits("www.douyin.com", "/static/page.css"), 0);
  EXPECT_EQ(fake.hits("www.douyin.com", "/static/avatar.png"), 0);

  // The same page with everything loaded reads the same.
  ReadPlan everything = douyin::userPageReadPlan(timings);
  // An empty skip list is the only difference between the two plans, so a different answer could
  // not come from the timings.
  everything.skippedTypes.clear();
  auto full = shared.render({}, "https://www.douyin.com/user/light", everything);
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_NE(full->find("抖音号：light"), std::string::npos);
  // Both counters stood at zero after the first render, so this single hit belongs to the second.
  EXPECT_EQ(fake.hits("www.douyin.com", "/static/page.css"), 1);
  EXPECT_EQ(fake.hits("www.douyin.com", "/static/avatar.png"), 1);
}

}  // namespace
}  // namespace ombrix::browser
