// The end of a broadcast as the live chat tells it.
#include <chrono>

#include "core/detector/detector.h"
#include "core/detector/watch_memory.h"
#include "core/log/logger.h"

namespace ombrix {

void Detector::broadcastEnded(const Streamer& streamer, const std::string& anchor, WatchMemory& memory) {
  OLOG("主播 {} 录制完成", anchor);
  OLOG("💤 主播 {} 的直播已结束", anchor);
  // The broadcast is over: what its recordings showed says nothing of the next one.
  forgetFailedStarts(memory);
  memory.stallsInARow = 0;
  broadcasts_.noteOffline(streamer.ID, std::chrono::system_clock::now());
  updateStreamerStatus(streamer.ID, "offline");
}

}  // namespace ombrix
