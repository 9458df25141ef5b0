#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrix {

// What the status line says about the request budget.
struct BudgetPicture {
  std::optional<std::chrono::milliseconds> pauseLeft;  // a pause after blocked reads
  std::size_t watched = 0;
  double perSecond = 0;           // the budget's rate; 0: none
  std::int64_t intervalSeconds = 0;
  std::optional<std::chrono::milliseconds> typicalGap;  // measured between two checks
};

// "抖音暂时限制访问，N 分钟后继续检测" during a pause (N rounded up); otherwise, when
// the list is longer than the budget allows at the interval (or the checks are measured
// to come much later than it), "当前约每 N 秒检测一次每位主播", N the measured gap or,
// before one is known, what the budget allows; else empty.
[[nodiscard]] std::string budgetNotice(const BudgetPicture& picture);

}  // namespace ombrix
