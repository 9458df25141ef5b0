// The monitor loop: one watch worker per registered "auto" streamer, no more, no less.
#include <algorithm>
#include <mutex>

#include "core/detector/cycle_interval.h"
#include "core/detector/detector.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"

namespace ombrix {

namespace {

bool watchedIn(const std::vector<Streamer>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const Streamer& s) {
    return s.ID == id && s.RecordStrategy == "auto";
  });
}

}  // namespace

void Detector::startWorkerLocked(const Streamer& streamer, std::chrono::milliseconds firstDelay) {
  utils::CancelToken token = ctx_->child();
  cancelFuncs_[streamer.ID] = [token] { token.cancel(); };
  // The worker keeps this copy of the record for its whole life.
  bool started = threads_.spawn("recordStreamer " + streamer.ID, [this, token, streamer, firstDelay] {
    recordStreamer(token, streamer, firstDelay);
  });
  if (!started) {
    token.cancel();
    cancelFuncs_.erase(streamer.ID);  // the next pass tries again
  }
}

void Detector::monitorLoop(const Run& run) {
  bool firstPass = true;
  for (;;) {
    // Joins the workers that have left since the last pass (on this thread, never
    // under the lock).
    threads_.reap();
    DetectorTimings timings;
    std::uint64_t stoppedBefore = 0;
    {
      std::shared_lock lock(mutex_);
      if (!isCurrent(run)) return;
      timings = timings_;
      stoppedBefore = watchesStopped_;
    }

    const std::vector<Streamer> list = host_.streamers();
    // The first pass spreads its workers' first cycles over one interval (worker k of n
    // after k/n of it), so that a long list does not probe all at once and stay in step;
    // streamers added later start at once.
    std::chrono::milliseconds interval{0};
    std::size_t count = 0;
    if (firstPass) {
      interval = timings.intervalUnit * cycleInterval(host_.settings().DetectionInterval).seconds;
      count = static_cast<std::size_t>(std::count_if(
          list.begin(), list.end(), [](const Streamer& s) { return s.RecordStrategy == "auto"; }));
      // A list longer than the budget allows in one interval takes longer for a round:
      // spread the first one over that, so the workers do not all queue at the start.
      const double perSecond = host_.budget().rate() * static_cast<double>(routeCount());
      if (perSecond > 0) {
        auto round = std::chrono::duration_cast<std::chrono::milliseconds>(
            timings.intervalUnit * (static_cast<double>(count) / perSecond));
        interval = std::max(interval, round);
      }
    }
    std::size_t k = 0;
    for (const Streamer& streamer : list) {
      if (streamer.RecordStrategy != "auto") continue;
      auto delay = count > 0 ? interval * static_cast<std::int64_t>(k++) / static_cast<std::int64_t>(count)
                             : std::chrono::milliseconds{0};
      std::unique_lock lock(mutex_);
      if (isCurrent(run) && watchesStopped_ == stoppedBefore && cancelFuncs_.find(streamer.ID) == cancelFuncs_.end()) {
        startWorkerLocked(streamer, delay);
      }
    }
    firstPass = false;

    {
      std::unique_lock lock(mutex_);
      if (isCurrent(run)) {
        for (auto it = cancelFuncs_.begin(); it != cancelFuncs_.end();) {
          if (watchedIn(list, it->first)) {
            ++it;
            continue;
          }
          it->second();
          it = cancelFuncs_.erase(it);
        }
      }
    }

    // Stop wakes the pause so that the loop ends at once rather than after it.
    (void)run.stopped.waitFor(timings.monitorPass);
  }
}

}  // namespace ombrix
