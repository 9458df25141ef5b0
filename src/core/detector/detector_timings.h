#pragma once

#include <chrono>

#include "core/chat/chat_times.h"
#include "core/detector/watch_probe.h"

namespace ombrix {

// The detector's cadences. The program always runs with these defaults; tests shorten
// them so that a whole watch cycle fits in a few seconds.
struct DetectorTimings {
  std::chrono::milliseconds monitorPass{10000};   // between two monitor-loop passes
  // One second of the detectionInterval setting, which sets the pause between a
  // worker's cycles and the spread of the first cycles.
  std::chrono::milliseconds intervalUnit{1000};
  std::chrono::milliseconds supervision{30000};   // a recording supervisor's tick
  std::chrono::milliseconds statusReport{10000};  // between two status reports
  // How long a streamer whose room HTTP could not read goes to the browser first.
  std::chrono::milliseconds browserFirst{std::chrono::minutes(30)};
  // One second of the follow_feed_interval setting.
  std::chrono::milliseconds feedUnit{1000};
  // One second of the user_page_recheck setting.
  std::chrono::milliseconds recheckUnit{1000};
  // How often a recording's output is measured (duration limit, stall watchdog), and how
  // long ffmpeg may take to finish after it was asked to stop before it is killed.
  std::chrono::milliseconds attemptTick{1000};
  std::chrono::milliseconds stopGrace{10000};
  WatchProbeOptions probe;                        // browser probe times (probes' own by default)
  chat::ChatTimes chat;                           // the times of a recording's chat
};

}  // namespace ombrix
