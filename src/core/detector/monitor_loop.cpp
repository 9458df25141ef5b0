// The monitor loop: one watch worker per registered "auto" streamer, no more, no less.
#include <algorithm>
#include <mutex>

#include "core/app/app.h"
#include "core/detector/detector.h"
#include "core/log/logger.h"

namespace ombrix {

namespace {

bool watchedIn(const std::vector<Streamer>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const Streamer& s) {
    return s.ID == id && s.RecordStrategy == "auto";
  });
}

}  // namespace

void Detector::startWorkerLocked(const Streamer& streamer) {
  utils::CancelToken token = ctx_->child();
  cancelFuncs_[streamer.ID] = [token] { token.cancel(); };
  // The worker keeps this copy of the record for its whole life.
  bool started = threads_.spawn("recordStreamer " + streamer.ID, [this, token, streamer] {
    recordStreamer(token, streamer);
  });
  if (!started) {
    token.cancel();
    cancelFuncs_.erase(streamer.ID);  // the next pass tries again
  }
}

void Detector::monitorLoop(const Run& run) {
  for (;;) {
    // Joins the workers that have left since the last pass (on this thread, never
    // under the lock).
    threads_.reap();
    DetectorTimings timings;
    {
      std::shared_lock lock(mutex_);
      if (!isCurrent(run)) return;
      timings = timings_;
    }

    const std::vector<Streamer> list = app_.GetStreamers();
    for (const Streamer& streamer : list) {
      if (streamer.RecordStrategy != "auto") continue;
      std::unique_lock lock(mutex_);
      if (isCurrent(run) && cancelFuncs_.find(streamer.ID) == cancelFuncs_.end()) {
        startWorkerLocked(streamer);
      }
    }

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
