#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "core/metrics/metric.h"

namespace ombrix::metrics {

// Times how long a streamer's recording takes to get going: from the check that first
// saw the streamer live to the first bytes of its recording on disk. One observation per
// broadcast: a recording that resumes while the streamer stays live is not timed again;
// a check that sees the streamer offline starts afresh. Any thread.
class GoLiveTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GoLiveTimer(Histogram& seconds) : seconds_(seconds) {}

  void sawLive(const std::string& streamerId, Clock::time_point now = Clock::now());
  void sawOffline(const std::string& streamerId);
  // The recording of `streamerId` has bytes on disk; called at every measurement.
  void firstBytes(const std::string& streamerId, Clock::time_point now = Clock::now());

 private:
  struct Broadcast {
    Clock::time_point seenLive;
    bool timed = false;
  };
  Histogram& seconds_;
  std::mutex mutex_;
  std::map<std::string, Broadcast> broadcasts_;
};

}  // namespace ombrix::metrics
