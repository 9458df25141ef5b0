#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/detector/attempt_watch.h"
#include "core/detector/watch_probe.h"

namespace ombrix {

// What one watch worker remembers between its cycles to choose how to probe its
// streamer. Owned by the worker's thread.
struct WatchMemory {
  using Clock = std::chrono::steady_clock;

  // When the streamer was last checked.
  std::optional<Clock::time_point> checkedAt;
  // HTTP could not read the streamer's room: the browser reads it until then.
  std::optional<Clock::time_point> browserFirstUntil;
  // The last time the user page was read; a remembered room stands in for the page
  // until the recheck period has passed since then.
  Clock::time_point userPageReadAt;
  // Recordings in a row that the stall watchdog ended: a room that still says live but
  // serves the same stale segments is not recorded again at once, file after file.
  int stallsInARow = 0;
  // Recordings in a row that could not start (a save path that cannot be written, a
  // stream that refuses us), and when the next may be tried.
  int failedStartsInARow = 0;
  std::optional<Clock::time_point> recordRetryAt;
  // When the share page last gave no 抖音号 room of the user's own; looked at again only
  // after a while, since the answer rarely changes.
  std::optional<Clock::time_point> ownRoomLookedAt;
};

// The settings and memory that decide how the next cycle probes.
struct CyclePlanInput {
  config::DetectorSettings settings;
  std::chrono::milliseconds recheckUnit{1000};  // one second of user_page_recheck
  std::optional<std::string> rememberedRoom;    // the user page's room, when one is kept
  WatchMemory::Clock::time_point now;
};

// `base` with the room probe and the known room of the next cycle filled in.
[[nodiscard]] WatchProbeOptions planCycle(WatchProbeOptions base, const WatchMemory& memory,
                                          const CyclePlanInput& input);

// Whether a user page without a kept own room has its share page read this cycle: at the
// first cycle, and once a day after a look that found none.
[[nodiscard]] bool looksForOwnRoom(const WatchMemory& memory, WatchMemory::Clock::time_point now);

// Notes what a cycle showed: a fall-back to the browser starts a browser-first period
// of `browserFirst`; a read user page restarts the recheck period; a look for the own
// room that found none waits a day; one that was lost is looked for again at once.
void learnFromCycle(WatchMemory& memory, const WatchProbe& probe, WatchMemory::Clock::time_point now,
                    std::chrono::milliseconds browserFirst);

// When the next attempt follows a recording that has ended while the streamer is live.
enum class AttemptFollowUp {
  kAtOnce,                // it broke off (ran 5 s or more and wrote, or a limit or the
                          // watchdog ended it): the broadcast likely goes on
  kAfterThePause,         // short or empty: an address that fails at once is not retried
                          // in a tight loop
  kAfterThePauseStalled,  // the second stall in a row: the same stale segments again
};

// Notes how a recording attempt ended and says when the next one comes.
[[nodiscard]] AttemptFollowUp learnFromAttempt(WatchMemory& memory, const RecordOutcome& outcome);

// Notes a recording that could not start; returns how long the next attempt waits (see
// recordRetryDelay), during which the streamer is still checked but not recorded.
std::chrono::milliseconds noteFailedStart(WatchMemory& memory, WatchMemory::Clock::time_point now,
                                          std::chrono::milliseconds pause);
// Whether a live streamer's next recording still waits after failed starts.
[[nodiscard]] bool recordingDeferred(const WatchMemory& memory, WatchMemory::Clock::time_point now);
// The broadcast is over: its failed starts say nothing of the next one.
void forgetFailedStarts(WatchMemory& memory);

}  // namespace ombrix
