#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/descriptor_limit.h"

namespace ombrix::platform {
namespace {

// Puts the soft limit back as it was.
class SoftLimitRestored {
 public:
  SoftLimitRestored() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~SoftLimitRestored() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
  SoftLimitRestored restore;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GT(limit.rlim_max, 256u) << "a hard limit too low to lower the soft one below it";
  // As a service manager starts a program: a soft limit below the hard one.
  limit.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  auto change = raiseDescriptorLimit();
  ASSERT_TRUE(change.ok()) << change.error().message();
  EXPECT_EQ(change->before.soft, 256);
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, now.rlim_max);
  EXPECT_EQ(change->after.soft, static_cast<std::int64_t>(now.rlim_cur));
  EXPECT_EQ(change->after.hard, static_cast<std::int64_t>(now.rlim_max));

  // Already raised: nothing changes.
  auto again = raiseDescriptorLimit();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->before.soft, again->after.soft);
}

}  // namespace
}  // namespace ombrix::platform
