/*
 * Turns the configured detection interval into the pause between checks, logging a value that had
 * to be clamped.
 */
#include "core/detector/cycle_interval.h"

#include <algorithm>

#include "core/detector/detector.h"
#include "core/log/logger.h"

namespace ombrix {

CycleInterval cycleInterval(std::int64_t setting) {
  if (setting == 0) return {kDefaultInterval, false};
  std::int64_t seconds = std::clamp(setting, kMinInterval, kMaxInterval);
  // 3 gives 5 and 90 gives 60, both marked as clamped; 30 passes unchanged.
  return {seconds, seconds != setting};
}

std::chrono::milliseconds Detector::cyclePause(const DetectorTimings& timings) {
  const std::int64_t setting = host_.settings().DetectionInterval;
  const CycleInterval interval = cycleInterval(setting);
  // Once per out-of-range value, not at every worker's every pause.
  if (interval.clamped && loggedInterval_.exchange(setting) != setting) {
    OLOG("⚠️ 检测间隔 {} 秒超出范围 ({}-{} 秒)，按 {} 秒检测", setting, kMinInterval, kMaxInterval,
         interval.seconds);
  } else if (!interval.clamped) {
    // Forgetting the logged value lets the same bad setting be reported again if it returns after
    // a valid one.
    loggedInterval_ = 0;
  }
  return timings.intervalUnit * interval.seconds;
}

}  // namespace ombrix
