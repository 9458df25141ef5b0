/*
 * Turns what past cycles and recordings showed into the next choice: which way to probe, whether
 * to look for the own room, and when to record again. The state is all in the WatchMemory passed
 * in, with no lock here, and the caller supplies the time. The learning functions write what the
 * planning and asking ones read in later cycles.
 */
#include "core/detector/watch_memory.h"

#include "core/detector/record_failure.h"
#include "core/log/logger.h"

namespace ombrix {

WatchProbeOptions planCycle(WatchProbeOptions base, const WatchMemory& memory,
                            const CyclePlanInput& input) {
  const bool httpFirst = input.settings.roomProbe == config::DetectorSettings::RoomProbe::kHttpFirst;
  const bool browserFirst = memory.browserFirstUntil && input.now < *memory.browserFirstUntil;
  base.roomProbe = httpFirst && !browserFirst ? RoomProbe::kHttpFirst : RoomProbe::kBrowser;

  // Cleared first, so a room left in `base` is not used once the recheck is due.
  base.knownRoomId.clear();
  if (input.rememberedRoom) {
    const auto recheck = input.recheckUnit * input.settings.userPageRecheckSeconds;
    // With 600 s and the default unit, a page read 599 s ago lets the room stand in; at 600 s the
    // page is read again.
    if (input.now - memory.userPageReadAt < recheck) base.knownRoomId = *input.rememberedRoom;
  }
  return base;
}

void learnFromCycle(WatchMemory& memory, const WatchProbe& probe, WatchMemory::Clock::time_point now,
                    std::chrono::milliseconds browserFirst) {
  // Each fall-back starts the period afresh from `now`; without one, a period that has run out is
  // dropped.
  if (probe.httpFellBack) {
    memory.browserFirstUntil = now + browserFirst;
    OLOG("💡 HTTP未能读取直播间，此主播接下来 {} 秒内直接使用浏览器检测",
         std::chrono::duration_cast<std::chrono::seconds>(browserFirst).count());
  } else if (memory.browserFirstUntil && now >= *memory.browserFirstUntil) {
    memory.browserFirstUntil.reset();
  }
  if (probe.userPageRead) memory.userPageReadAt = now;
  if (probe.ownRoomLost || !probe.ownRoomFound.empty()) {
    memory.ownRoomLookedAt.reset();
  } else if (probe.ownRoomLooked && !probe.blocked) {
    // A blocked look is not noted, so it does not use up the day's wait.
    memory.ownRoomLookedAt = now;
  }
}

bool looksForOwnRoom(const WatchMemory& memory, WatchMemory::Clock::time_point now) {
  constexpr auto kLookAgainAfter = std::chrono::hours(24);
  return !memory.ownRoomLookedAt || now - *memory.ownRoomLookedAt >= kLookAgainAfter;
}

namespace {

// An attempt that ran this long and wrote something was a recording that broke off,
// not a stream that cannot be recorded.
constexpr double kResumeAfterSeconds = 5;
// Stalled recordings in a row after which the next attempt waits for the pause.
constexpr int kStallsBeforeWaiting = 2;

}  // namespace

AttemptFollowUp learnFromAttempt(WatchMemory& memory, const RecordOutcome& outcome) {
  if (outcome.ran && outcome.bytes > 0) forgetFailedStarts(memory);
  // Any other ending sets the count back to 0, so only consecutive stalls add up, including those
  // that wrote nothing.
  memory.stallsInARow = outcome.stop == AttemptStop::kStall ? memory.stallsInARow + 1 : 0;
  // An attempt that wrote for 3 s and ended by itself waits for the pause; the same one ended by a
  // first stall is retried at once. Without bytes it waits, whatever stopped it.
  const bool cutOff = outcome.ran && outcome.bytes > 0 &&
                      (outcome.seconds >= kResumeAfterSeconds || outcome.stop != AttemptStop::kNone);
  if (!cutOff) return AttemptFollowUp::kAfterThePause;
  if (memory.stallsInARow >= kStallsBeforeWaiting) return AttemptFollowUp::kAfterThePauseStalled;
  return AttemptFollowUp::kAtOnce;
}

std::chrono::milliseconds noteFailedStart(WatchMemory& memory, WatchMemory::Clock::time_point now,
                                          std::chrono::milliseconds pause) {
  // Counted before the delay is worked out, so the first failure asks for the delay of attempt 1.
  const std::chrono::milliseconds delay = recordRetryDelay(pause, ++memory.failedStartsInARow);
  memory.recordRetryAt = now + delay;
  return delay;
}

bool recordingDeferred(const WatchMemory& memory, WatchMemory::Clock::time_point now) {
  return memory.recordRetryAt && now < *memory.recordRetryAt;
}

// Both go together: a retry time left behind would still hold back the next recording. The stall
// count stays.
void forgetFailedStarts(WatchMemory& memory) {
  memory.failedStartsInARow = 0;
  memory.recordRetryAt.reset();
}

}  // namespace ombrix
