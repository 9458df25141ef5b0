#pragma once

#include <string>

#include "core/metrics/go_live_timer.h"
#include "core/metrics/registry.h"

namespace ombrix::metrics {

// The figures the program shows on GET /metrics. Those that happen (a recording started,
// a check made) are counted where they happen; those that are states (streamers live,
// free disk, the request budget's totals) are read in by the application object just
// before each rendering.
struct ProgramMetrics {
  ProgramMetrics();
  ProgramMetrics(const ProgramMetrics&) = delete;
  ProgramMetrics& operator=(const ProgramMetrics&) = delete;

  // A check's answer: `door` is the one that told (empty: none did), `result` "good",
  // "blocked" or "broken".
  void countCheck(const std::string& door, const std::string& result);

  Registry registry;  // first: the members below live in it

  Gauge& streamersWatched;
  Gauge& streamersLive;
  Gauge& streamersRecording;
  Counter& recordedBytes;
  Counter& recordingsStarted;
  Counter& recordingsFinished;
  Counter& recordingsFailed;
  Family<Counter>& checks;  // door, result
  Counter& pageRequests;
  Gauge& pageRequestRate;
  Counter& requestPauses;
  Gauge& requestPaused;
  // With several proxies, each address's budget (label `proxy`: the address, credentials
  // masked): its requests, its rate and the seconds left of its pause (0: none).
  Family<Counter>& proxyRequests;
  Family<Gauge>& proxyRequestRate;
  Family<Gauge>& proxyPauseLeft;
  Histogram& goLiveToFirstByte;
  Counter& browserRenders;
  Counter& browserRenderCpu;
  Gauge& saveFreeBytes;

  GoLiveTimer goLive;
};

}  // namespace ombrix::metrics
