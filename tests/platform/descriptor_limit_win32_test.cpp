#include <gtest/gtest.h>

#include "platform/descriptor_limit.h"

namespace ombrix::platform {
namespace {

// Windows sets no limit a program could raise: the change says so rather than failing,
// so that start-up goes on and logs nothing false.
TEST(DescriptorLimit, WindowsHasNoLimitToRaise) {
  auto change = raiseDescriptorLimit();
  ASSERT_TRUE(change.ok()) << change.error().message();
  EXPECT_EQ(change->before.soft, -1);
  EXPECT_EQ(change->before.hard, -1);
  EXPECT_EQ(change->after.soft, -1);
  EXPECT_EQ(change->after.hard, -1);
}

}  // namespace
}  // namespace ombrix::platform
