#pragma once

#include <chrono>

#include "core/detector/watch_probe.h"

namespace ombrix {

// The detector's fixed cadences. The program always runs with these defaults; tests
// shorten them so that a whole watch cycle fits in a few seconds.
struct DetectorTimings {
  std::chrono::milliseconds monitorPass{10000};   // between two monitor-loop passes
  std::chrono::milliseconds cyclePause{10000};    // a watch worker's pause between cycles
  std::chrono::milliseconds supervision{30000};   // a recording supervisor's tick
  std::chrono::milliseconds statusReport{10000};  // between two status reports
  WatchProbeOptions probe;                        // browser probe times (probes' own by default)
};

}  // namespace ombrix
