#include "core/detector/check_count.h"

#include "core/metrics/program_metrics.h"

namespace ombrix {

void countCheck(DetectorHost& host, const std::string& streamerId, const WatchProbe& probe,
                const utils::CancelToken& cancel) {
  metrics::ProgramMetrics* m = host.metrics();
  if (m == nullptr || cancel.isCancelled()) return;
  const bool read = probe.outcome != WatchProbe::Outcome::kNoData;
  m->countCheck(probe.door, probe.blocked ? "blocked" : read ? "good" : "broken");
  if (probe.outcome == WatchProbe::Outcome::kLive) m->goLive.sawLive(streamerId);
  if (probe.outcome == WatchProbe::Outcome::kOffline) m->goLive.sawOffline(streamerId);
}

}  // namespace ombrix
