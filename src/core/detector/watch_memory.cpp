#include "core/detector/watch_memory.h"

#include "core/log/logger.h"

namespace ombrix {

WatchProbeOptions planCycle(WatchProbeOptions base, const WatchMemory& memory,
                            const CyclePlanInput& input) {
  const bool httpFirst = input.settings.roomProbe == config::DetectorSettings::RoomProbe::kHttpFirst;
  const bool browserFirst = memory.browserFirstUntil && input.now < *memory.browserFirstUntil;
  base.roomProbe = httpFirst && !browserFirst ? RoomProbe::kHttpFirst : RoomProbe::kBrowser;

  base.knownRoomId.clear();
  if (input.rememberedRoom) {
    const auto recheck = input.recheckUnit * input.settings.userPageRecheckSeconds;
    if (input.now - memory.userPageReadAt < recheck) base.knownRoomId = *input.rememberedRoom;
  }
  return base;
}

void learnFromCycle(WatchMemory& memory, const WatchProbe& probe, WatchMemory::Clock::time_point now,
                    std::chrono::milliseconds browserFirst) {
  if (probe.httpFellBack) {
    memory.browserFirstUntil = now + browserFirst;
    OLOG("💡 HTTP未能读取直播间，此主播接下来 {} 秒内直接使用浏览器检测",
         std::chrono::duration_cast<std::chrono::seconds>(browserFirst).count());
  } else if (memory.browserFirstUntil && now >= *memory.browserFirstUntil) {
    memory.browserFirstUntil.reset();
  }
  if (probe.userPageRead) memory.userPageReadAt = now;
}

}  // namespace ombrix
