// The metrics registry renders the Prometheus text format (version 0.0.4).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/metrics/go_live_timer.h"
#include "core/metrics/registry.h"
#include "core/metrics/text_format.h"

namespace ombrix::metrics {
namespace {

// Each case fills a registry and compares the whole rendered text, so the order of lines and the
// final newline count too.
TEST(MetricsText, EachKindRendersItsHelpTypeAndSamples) {
  struct Case {
    const char* what;
    void (*fill)(Registry&);
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"counter",
       [](Registry& r) {
         // add() without an argument counts one, so 1 + 2 renders as 3.
         Counter& c = r.counter("ombrix_recordings_started_total", "Recordings started.");
         c.add();
         c.add(2);
       },
       "# HELP ombrix_recordings_started_total Recordings started.\n"
       "# TYPE ombrix_recordings_started_total counter\n"
       "ombrix_recordings_started_total 3\n"},
      {"labelled counter, children in the order of their values, values escaped",
       [](Registry& r) {
         // Values given to with() follow the order of the label names. The children are created in
         // reverse of the expected order, which shows that rendering sorts them. Help text escapes
         // the newline; label values escape quotes, backslashes and newlines.
         auto& f = r.counterFamily("ombrix_checks_total", "Checks by door\nand result.", {"door", "result"});
         f.with({"web_enter", "good"}).add(4);
         f.with({"profile", "blocked"}).add();
         f.with({"a\"b\\c\nd", "broken"}).add();
       },
       "# HELP ombrix_checks_total Checks by door\\nand result.\n"
       "# TYPE ombrix_checks_total counter\n"
       "ombrix_checks_total{door=\"a\\\"b\\\\c\\nd\",result=\"broken\"} 1\n"
       "ombrix_checks_total{door=\"profile\",result=\"blocked\"} 1\n"
       "ombrix_checks_total{door=\"web_enter\",result=\"good\"} 4\n"},
      {"gauge, set and fractional",
       [](Registry& r) {
         Gauge& g = r.gauge("ombrix_page_request_rate", "Requests per second.");
         // The second set replaces the first; a gauge does not add up.
         g.set(7);
         g.set(0.25);
       },
       "# HELP ombrix_page_request_rate Requests per second.\n"
       "# TYPE ombrix_page_request_rate gauge\n"
       "ombrix_page_request_rate 0.25\n"},
      {"histogram: cumulative buckets, +Inf, sum and count; a bound is in its own bucket",
       [](Registry& r) {
         // Each bucket counts all values up to its bound: 0.5 and 1.0 make 2 for le="1", 2.0 makes
         // 3, 9.0 makes 4, and 30 is only in +Inf, making 5. The sum is 42.5.
         Histogram& h = r.histogram("ombrix_go_live_to_first_byte_seconds", "Go-live to first byte.", {1, 2.5, 10});
         for (double v : {0.5, 1.0, 2.0, 9.0, 30.0}) h.observe(v);
       },
       "# HELP ombrix_go_live_to_first_byte_seconds Go-live to first byte.\n"
       "# TYPE ombrix_go_live_to_first_byte_seconds histogram\n"
       "ombrix_go_live_to_first_byte_seconds_bucket{le=\"1\"} 2\n"
       "ombrix_go_live_to_first_byte_seconds_bucket{le=\"2.5\"} 3\n"
       "ombrix_go_live_to_first_byte_seconds_bucket{le=\"10\"} 4\n"
       "ombrix_go_live_to_first_byte_seconds_bucket{le=\"+Inf\"} 5\n"
       "ombrix_go_live_to_first_byte_seconds_sum 42.5\n"
       "ombrix_go_live_to_first_byte_seconds_count 5\n"},
      {"an empty histogram still has every line",
       [](Registry& r) { (void)r.histogram("h_seconds", "H.", {5}); },
       "# HELP h_seconds H.\n# TYPE h_seconds histogram\n"
       "h_seconds_bucket{le=\"5\"} 0\nh_seconds_bucket{le=\"+Inf\"} 0\nh_seconds_sum 0\nh_seconds_count 0\n"},
  };
  for (const Case& c : cases) {
    // A fresh registry for each case keeps metrics of earlier cases out of the text.
    Registry registry;
    c.fill(registry);
    EXPECT_EQ(registry.render(), c.expected) << c.what;
  }
}

// The gauge is registered first although its name sorts last, so sorting by name would fail here.
TEST(MetricsText, MetricsRenderInTheOrderRegistered) {
  Registry registry;
  registry.gauge("b_gauge", "B.").set(1);
  registry.counter("a_total", "A.").add();
  const std::string text = registry.render();
  EXPECT_LT(text.find("# TYPE b_gauge gauge"), text.find("# TYPE a_total counter")) << text;
}

// Whole numbers carry no decimal point, and twelve digits must not turn into an exponent. The
// divisions by zero produce the infinities and NaN; comparing text avoids the trouble that NaN
// never equals itself.
TEST(MetricsText, ValuesAreSpelledAsTheFormatWants) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, "0"},
                                        {123456789012.0, "123456789012"},
                                        {-3, "-3"},
                                        {0.1, "0.1"},
                                        {1e300, "1e+300"},
                                        {1.0 / 0.0, "+Inf"},
                                        {-1.0 / 0.0, "-Inf"},
                                        {0.0 / 0.0, "NaN"}}) {
    EXPECT_EQ(formatValue(c.value), c.text) << c.text;
  }
}

// advanceTo takes a running total, not an increment: 100 then 40 stays at 100, and 150 moves it to
// 150. A smaller total is ignored, as a Prometheus counter must not fall while the process runs.
TEST(MetricsText, ACounterAdvancedToATotalNeverGoesBack) {
  Registry registry;
  Counter& c = registry.counter("bytes_total", "B.");
  c.advanceTo(100);
  c.advanceTo(40);
  EXPECT_EQ(c.value(), 100);
  c.advanceTo(150);
  EXPECT_EQ(c.value(), 150);
}

// Times are passed in, so nothing sleeps. A broadcast is timed from its first live sighting to its
// first bytes, once; only going offline allows the same key to be timed again.
TEST(GoLiveTimer, TimesEachBroadcastOnceFromTheFirstCheckThatSawItLive) {
  Registry registry;
  Histogram& seconds = registry.histogram("s", "S.", {10, 100});
  GoLiveTimer timer(seconds);
  const auto t0 = GoLiveTimer::Clock::now();
  timer.firstBytes("a", t0);  // never seen live: not timed
  timer.sawLive("a", t0);
  timer.sawLive("a", t0 + std::chrono::seconds(5));  // still the same broadcast
  // Gives 8 seconds, counted from t0. Had the second sighting restarted the clock, it would be 3.
  timer.firstBytes("a", t0 + std::chrono::seconds(8));
  timer.firstBytes("a", t0 + std::chrono::seconds(60));  // a resumed recording: not again
  timer.sawOffline("a");
  timer.sawLive("a", t0 + std::chrono::seconds(100));
  timer.firstBytes("a", t0 + std::chrono::seconds(150));
  const Histogram::Snapshot s = seconds.snapshot();
  EXPECT_EQ(s.count, 2u);
  // 8 seconds for the first broadcast plus 150 - 100 = 50 for the second.
  EXPECT_DOUBLE_EQ(s.sum, 58);
  // With the bounds 10 and 100, the 8 is in both buckets and the 50 only in the second. The
  // snapshot lists no +Inf bucket; count stands for it.
  EXPECT_EQ(s.cumulative, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace ombrix::metrics
