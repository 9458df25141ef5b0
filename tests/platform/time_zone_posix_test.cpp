// The zone name the page shows times by: TZ as localtime reads it, else the system's.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/time.h"

namespace ombrix::platform {
namespace {

// Sets TZ for one test and puts back what was there.
class ZoneScope {
 public:
  explicit ZoneScope(const char* value) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    if (value) ::setenv("TZ", value, 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ~ZoneScope() {
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(LocalZoneName, ReadsTzInItsForms) {
  const struct {
    const char* tz;
    const char* name;
  } cases[] = {
      {"Asia/Shanghai", "Asia/Shanghai"},
      {":Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
  };
  for (const auto& c : cases) {
    ZoneScope zone(c.tz);
    EXPECT_EQ(localZoneName(), c.name) << c.tz;
  }
}

TEST(LocalZoneName, WithoutTzNamesTheSystemZone) {
  ZoneScope zone(nullptr);
  EXPECT_FALSE(localZoneName().empty());
}

TEST(UtcOffset, FollowsTz) {
  ZoneScope zone("Asia/Shanghai");
  EXPECT_EQ(utcOffsetSeconds(std::chrono::system_clock::now()), 8 * 3600);
}

}  // namespace
}  // namespace ombrix::platform
