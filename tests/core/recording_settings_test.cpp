// The [recording] and [notify] sections of config.ini.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "detector_test_support.h"

namespace ombrix::config {
namespace {

// The only key given is outside both sections. Absent keys take their defaults in silence: the
// problem lists stay empty, since they are for values that were given and not understood.
TEST(RecordingSettings, DefaultsWhenTheSectionsAreAbsent) {
  auto c = parse("douyin_cookie=c\n");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->recording.remux);
  EXPECT_EQ(c->recording.stallTimeoutSeconds, 30);
  EXPECT_TRUE(c->recording.problems.empty());
  EXPECT_EQ(c->notify.webhookUrl, "");
  EXPECT_TRUE(c->notify.problems.empty());
}

// One config text with the values it must lead to. An empty problem list means that the text was
// accepted without complaint.
struct SectionCase {
  const char* name;
  const char* ini;
  bool remux;
  std::int64_t stall;
  const char* webhook;
  std::vector<std::string> recordingProblems;
  std::vector<std::string> notifyProblems;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.name; }

class RecordingSections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(RecordingSections, AreReadAndBadValuesKeepTheirDefaults) {
  const auto& c = GetParam();
  auto config = parse(c.ini);
  ASSERT_NE(config, nullptr);  // one bad value never costs the rest of the file
  EXPECT_EQ(config->recording.remux, c.remux);
  EXPECT_EQ(config->recording.stallTimeoutSeconds, c.stall);
  EXPECT_EQ(config->notify.webhookUrl, c.webhook);
  EXPECT_EQ(config->recording.problems, c.recordingProblems);
  EXPECT_EQ(config->notify.problems, c.notifyProblems);
}

// A refused value leaves its default in place and is listed as it was written: stall_timeout=-5
// gives 30 and the entry "stall_timeout = -5". Zero is valid and stays 0. Numbers must be whole,
// so 30s is refused and not read as 30; that both give 30 is only the default showing through. The
// scheme of a webhook is matched without regard to case, and the address is kept as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingSections,
    ::testing::Values(
        SectionCase{"AllSet", "[recording]\nremux=off\nstall_timeout=0\n[notify]\nwebhook_url=https://hooks.test/a?t=1\n",
                    false, 0, "https://hooks.test/a?t=1", {}, {}},
        SectionCase{"PlainHttpAndUpperCaseScheme", "[recording]\nremux=yes\nstall_timeout=90\n[notify]\nwebhook_url=HTTP://127.0.0.1:9/x\n",
                    true, 90, "HTTP://127.0.0.1:9/x", {}, {}},
        SectionCase{"BadValues", "[recording]\nremux=maybe\nstall_timeout=-5\n", true, 30, "",
                    {"remux = maybe", "stall_timeout = -5"}, {}},
        SectionCase{"NotANumber", "[recording]\nstall_timeout=30s\n", true, 30, "", {"stall_timeout = 30s"}, {}},
        // Other schemes could make the HTTP client read files or reach other services;
        // the address itself is not repeated in the log (it may carry a token).
        SectionCase{"FileSchemeRefused", "[notify]\nwebhook_url=file:///etc/passwd\n", true, 30, "", {},
                    {"webhook_url (不是 http 或 https 地址)"}},
        SectionCase{"BareHostRefused", "[notify]\nwebhook_url=hooks.test/a\n", true, 30, "", {},
                    {"webhook_url (不是 http 或 https 地址)"}},
        SectionCase{"SchemeAloneRefused", "[notify]\nwebhook_url=https://\n", true, 30, "", {},
                    {"webhook_url (不是 http 或 https 地址)"}},
        // Keys outside the sections do not count.
        SectionCase{"KeysOutsideTheSectionsIgnored", "remux=off\nwebhook_url=http://a/\n", true, 30, "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingSettings, ValuesNotUnderstoodAreNamedWhenDetectionStarts) {
  // The current config is shared by the whole process, so a copy is kept here and put back at the
  // end for the tests that follow.
  const Config saved = *current();
  auto parsed = parse("[recording]\nremux=maybe\n[notify]\nwebhook_url=ftp://hooks.test/t0ken\n");
  ASSERT_NE(parsed, nullptr);
  setCurrent(*parsed);
  {
    // The harness lives in this inner block so that it is gone before the saved config returns.
    test::DetectorHarness h({});
    ASSERT_FALSE(h.app().StartDetection());
    ASSERT_FALSE(h.app().StopDetection());
    // Each warning is expected exactly once for one start of detection.
    EXPECT_EQ(h.log().count("⚠️ config.ini [recording] 设置无效，已使用默认值: remux = maybe"), 1);
    EXPECT_EQ(h.log().count("⚠️ config.ini [notify] 设置无效，已忽略: webhook_url (不是 http 或 https 地址)"), 1);
    // This text is part of the refused address, so a count of zero shows that the address was not
    // logged.
    EXPECT_EQ(h.log().count("t0ken"), 0);
  }
  setCurrent(saved);
}

}  // namespace
}  // namespace ombrix::config
