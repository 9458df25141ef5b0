// What the status line says about the request budget.
#include <gtest/gtest.h>

#include <ostream>

#include "core/detector/budget_notice.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

struct NoticeCase {
  const char* name;
  BudgetPicture picture;
  const char* notice;
};
// Without this, gtest would dump the raw bytes of a failing row.
void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class BudgetNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(BudgetNotice, SaysWhatLimitsTheChecks) { EXPECT_EQ(budgetNotice(GetParam().picture), GetParam().notice); }

// With no measured gap, a round is estimated as watched / perSecond: 100 streamers at 1 per second
// take 100 s, beyond the 15 s interval, so a notice appears, while 10 stay silent. A measured
// typicalGap replaces the estimate, rounded up to whole seconds (118.4 to 119). A small overrun is
// tolerated: 19 s against 15 s says nothing, 64 s does. A pause takes over the text and rounds up
// to minutes, so 241 s reads 5 and 3 s reads 1. The row names become test names, so they may hold
// no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, BudgetNotice,
    ::testing::Values(
        NoticeCase{"ShortListWithinTheInterval", {.watched = 10, .perSecond = 1, .intervalSeconds = 15}, ""},
        NoticeCase{"LongListBeforeAnyMeasure", {.watched = 100, .perSecond = 1, .intervalSeconds = 15},
                   "当前约每 100 秒检测一次每位主播"},
        NoticeCase{"LongListMeasured",
                   {.watched = 100, .perSecond = 1, .intervalSeconds = 15, .typicalGap = 118400ms},
                   "当前约每 119 秒检测一次每位主播"},
        // Renders that cost many requests slow a list the rate alone would allow.
        NoticeCase{"ShortListMeasuredSlow",
                   {.watched = 10, .perSecond = 1, .intervalSeconds = 15, .typicalGap = 64s},
                   "当前约每 64 秒检测一次每位主播"},
        NoticeCase{"ShortListMeasuredOnTime",
                   {.watched = 10, .perSecond = 1, .intervalSeconds = 15, .typicalGap = 19s}, ""},
        NoticeCase{"NoRate", {.watched = 500, .perSecond = 0, .intervalSeconds = 15}, ""},
        NoticeCase{"PausedRoundsUp",
                   {.pauseLeft = 241s, .watched = 100, .perSecond = 1, .intervalSeconds = 15},
                   "抖音暂时限制访问，5 分钟后继续检测"},
        NoticeCase{"PausedLastSeconds", {.pauseLeft = 3s, .watched = 1, .perSecond = 1, .intervalSeconds = 15},
                   "抖音暂时限制访问，1 分钟后继续检测"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
