// The settings that steer detection: the [detector] section of config.ini and the
// detectionInterval setting as the workers read it.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/detector/cycle_interval.h"

namespace ombrix {
namespace {

using RoomProbe = config::DetectorSettings::RoomProbe;

// Runs each row's ini text through config::parse and compares every field. A value that cannot be
// used does not fail the parse: the field keeps its default and the line is listed in problems as
// "key = value".
TEST(DetectorSettings, SectionIsReadAndBadValuesKeepTheirDefaults) {
  struct Case {
    const char* ini;
    RoomProbe roomProbe;
    std::int64_t recheck;
    std::int64_t browserProbes;
    double perSecond;
    std::int64_t readsInFlight;
    std::vector<std::string> problems;
    // This column and browserCores come last with initializers, so a row may leave them out and
    // still be checked against the defaults 900 and 1.0.
    std::int64_t maxCheckGap = 900;
    double browserCores = 1.0;
  };
  // Zero is a value of its own, not a bad one: the third row expects 0 with no problems, while -1
  // for browser_cores in the fourth gives 1.0 and a problem. Names are case-sensitive, so
  // "Browser" is refused.
  const Case cases[] = {
      {"", RoomProbe::kHttpFirst, 300, 0, 1, 1, {}},
      {"[detector]\nroom_probe = browser\nuser_page_recheck = 60\nbrowser_probes = 3\n"
       "page_requests_per_second = 2.5\nreads_in_flight = 2\nmax_check_gap = 300\nbrowser_cores = 0.5\n",
       RoomProbe::kBrowser, 60, 3, 2.5, 2, {}, 300, 0.5},
      {"[detector]\nroom_probe = http-first\nuser_page_recheck = 0\npage_requests_per_second = 0\n"
       "reads_in_flight = 0\nbrowser_cores = 0\n",
       RoomProbe::kHttpFirst, 0, 0, 0, 0, {}, 900, 0},
      {"[detector]\nroom_probe = Browser\nuser_page_recheck = 5m\nbrowser_probes = -1\n"
       "page_requests_per_second = fast\nreads_in_flight = one\nmax_check_gap = 15m\nbrowser_cores = -1\n",
       RoomProbe::kHttpFirst, 300, 0, 1, 1,
       {"room_probe = Browser", "user_page_recheck = 5m", "browser_probes = -1",
        "page_requests_per_second = fast", "reads_in_flight = one", "max_check_gap = 15m",
        "browser_cores = -1"}},
      // Keys of another section are not the detector's.
      {"[network]\nroom_probe = browser\n", RoomProbe::kHttpFirst, 300, 0, 1, 1, {}},
  };
  for (const Case& c : cases) {
    auto parsed = config::parse(c.ini);
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.ini;
    const config::DetectorSettings& d = parsed->detector;
    EXPECT_EQ(d.roomProbe, c.roomProbe) << c.ini;
    EXPECT_EQ(d.userPageRecheckSeconds, c.recheck) << c.ini;
    EXPECT_EQ(d.browserProbes, c.browserProbes) << c.ini;
    EXPECT_DOUBLE_EQ(d.pageRequestsPerSecond, c.perSecond) << c.ini;
    EXPECT_EQ(d.readsInFlight, c.readsInFlight) << c.ini;
    // Compares order too: problems follow the order of the lines in the text.
    EXPECT_EQ(d.problems, c.problems) << c.ini;
    EXPECT_EQ(d.maxCheckGapSeconds, c.maxCheckGap) << c.ini;
    EXPECT_DOUBLE_EQ(d.browserCores, c.browserCores) << c.ini;
  }
}

TEST(DetectorSettings, BrowserProbeLimitDefaultsToTwiceTheCoresAndAtLeastTwo) {
  config::DetectorSettings d;
  // The default depends on the machine's cores, so only the lower bound and evenness can be
  // checked.
  EXPECT_GE(d.browserProbeLimit(), 2);
  EXPECT_EQ(d.browserProbeLimit() % 2, 0);
  d.browserProbes = 1;
  EXPECT_EQ(d.browserProbeLimit(), 1);  // a value the user chose stands
}

TEST(CycleInterval, UnsetIsTheDefaultAndOutOfRangeValuesAreClamped) {
  struct Case {
    std::int64_t setting;
    std::int64_t seconds;
    bool clamped;
  };
  // Zero means unset and gives 15 without counting as clamped; -3 is out of range and is raised to
  // 5.
  for (const Case& c : {Case{0, 15, false}, Case{5, 5, false}, Case{15, 15, false}, Case{60, 60, false},
                        Case{4, 5, true}, Case{-3, 5, true}, Case{61, 60, true}, Case{3600, 60, true}}) {
    CycleInterval got = cycleInterval(c.setting);
    EXPECT_EQ(got.seconds, c.seconds) << c.setting;
    EXPECT_EQ(got.clamped, c.clamped) << c.setting;
  }
}

}  // namespace
}  // namespace ombrix
