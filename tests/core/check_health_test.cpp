// What a card says of a streamer whose checks fail: how many in a row, why, since when,
// and when one last succeeded.
#include <gtest/gtest.h>

#include "core/app/check_health.h"

namespace ombrix {
namespace {

using std::chrono::seconds;

TEST(CheckHealth, CountsFailuresInARowAndForgetsThemOnASuccess) {
  CheckHealth health;
  const CheckHealth::Time t0{seconds(1000)};
  health.note("a", "", t0);
  EXPECT_TRUE(health.failing().empty());
  health.note("a", "未能读取直播间信息", t0 + seconds(10));
  health.note("a", "抖音暂时拒绝了读取", t0 + seconds(20));
  health.note("b", "未能读取直播间信息", t0 + seconds(30));
  nlohmann::json failing = health.failing();
  EXPECT_EQ(failing["a"], (nlohmann::json{{"failures", 2}, {"reason", "抖音暂时拒绝了读取"}, {"since", 1010000},
                                          {"lastSuccess", 1000000}}));
  EXPECT_FALSE(failing["b"].contains("lastSuccess"));
  health.note("a", "", t0 + seconds(40));
  health.forget("b");
  EXPECT_TRUE(health.failing().empty());
  // A new run of failures counts from one, since its first.
  health.note("a", "x", t0 + seconds(50));
  EXPECT_EQ(health.failing()["a"]["failures"], 1);
  EXPECT_EQ(health.failing()["a"]["since"], 1050000);
}

}  // namespace
}  // namespace ombrix
