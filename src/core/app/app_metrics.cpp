// The figures of GET /metrics: the states read in just before each rendering.
#include <mutex>
#include <shared_mutex>

#include "core/app/app.h"
#include "core/detector/attempt_watch.h"
#include "core/naming/record_naming.h"
#include "platform/disk_space.h"

namespace ombrix {

// Refreshes the metrics from the live state, then renders the registry as text. Streamers and
// recordings are read together under the shared lock; the detector, the routes and the disk are
// read after it is released. Momentary figures are set, while running totals go through advanceTo.
std::string App::metricsText() {
  std::size_t live = 0;
  double bytes = 0;
  {
    std::shared_lock lock(mutex);
    for (const Streamer& s : streamers) live += s.Status == "live" ? 1 : 0;
    bytes = endedRecordingBytes;
    for (const auto& [id, info] : recordings) {
      auto output = recordingOutputs.find(id);
      // An ended recording can keep its output entry for a while, but its bytes are already in
      // endedRecordingBytes: the status check keeps them from counting twice.
      if (info.Status == "recording" && output != recordingOutputs.end()) {
        bytes += static_cast<double>(recordedBytes(output->second));
      }
    }
  }
  metrics_.streamersLive.set(static_cast<double>(live));
  // A file deleted while it is written must not take the total back.
  metrics_.recordedBytes.advanceTo(bytes);
  const bool running = detector && detector->isRunning();
  metrics_.streamersWatched.set(running ? static_cast<double>(detector->watchedIds().size()) : 0);
  metrics_.streamersRecording.set(detector ? static_cast<double>(detector->recordingList().size()) : 0);
  metrics_.pageRequests.advanceTo(static_cast<double>(routes_.counted()));
  const std::vector<scheduler::ProxyRoutes::Route> routes = routes_.routes();
  // Each route has its own budget, so a rate of 2 over 3 routes gives 6.
  metrics_.pageRequestRate.set(budget_.rate() * static_cast<double>(routes.size()));
  const auto now = std::chrono::steady_clock::now();
  bool paused = false;
  for (const scheduler::ProxyRoutes::Route& route : routes) {
    const auto until = route.budget->pausedUntil();
    paused = paused || until.has_value();
    // With a single route the per-proxy figures are left out; its pause has already been noted
    // above.
    if (routes.size() < 2) continue;
    const std::vector<std::string> label = {route.shown()};
    metrics_.proxyRequests.with(label).advanceTo(static_cast<double>(route.budget->counted()));
    metrics_.proxyRequestRate.with(label).set(route.budget->rate());
    metrics_.proxyPauseLeft.with(label).set(until ? std::chrono::duration<double>(*until - now).count() : 0);
  }
  // Any way paused: its streamers wait.
  metrics_.requestPaused.set(paused ? 1 : 0);
  const platform::DiskSpace space = platform::queryDiskSpace(recordSaveRoot(GetSettings()));
  // When the free space cannot be read, the gauge is left as it was.
  if (space.freeBytes) metrics_.saveFreeBytes.set(static_cast<double>(*space.freeBytes));
  return metrics_.registry.render();
}

}  // namespace ombrix
