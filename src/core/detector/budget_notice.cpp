#include "core/detector/budget_notice.h"

#include <cmath>

#include <fmt/format.h>

namespace ombrix {

std::string budgetNotice(const BudgetPicture& p) {
  using namespace std::chrono;
  if (p.pauseLeft && p.pauseLeft->count() > 0) {
    auto minutes = (p.pauseLeft->count() + 59999) / 60000;
    return fmt::format("抖音暂时限制访问，{} 分钟后继续检测", minutes);
  }
  const double allowed = p.perSecond > 0 ? static_cast<double>(p.watched) / p.perSecond : 0;
  const double measured = p.typicalGap ? duration<double>(*p.typicalGap).count() : 0;
  const auto interval = static_cast<double>(p.intervalSeconds);
  // Half an interval of slack: a check itself takes a few seconds, that is no news.
  const bool limited = allowed > interval || measured > interval * 1.5 + 5;
  if (!limited) return {};
  const double seconds = measured > 0 ? measured : allowed;
  return fmt::format("当前约每 {} 秒检测一次每位主播", static_cast<std::int64_t>(std::ceil(seconds)));
}

}  // namespace ombrix
