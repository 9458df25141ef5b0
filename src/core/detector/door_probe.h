#pragma once

#include <string>

#include "core/detector/watch_probe.h"
#include "core/service/douyin/doors/door.h"

namespace ombrix {

// One step of a cycle through Douyin's JSON doors.
struct DoorStep {
  enum class Next {
    kAnswered,  // `room` tells the state
    kStop,      // blocked or cancelled: asking more now would only prolong a ban
    kOn,        // this door did not tell (skipped, broken, not found): the next one is asked
  };
  Next next = Next::kOn;
  douyin::Door door = douyin::Door::kWebEnter;
  douyin::DoorRoom room;
};

// Whether the cycle asks the doors at all (it has their memory).
[[nodiscard]] bool doorsOpen(const WatchProbeOptions& options);

// web/enter about the room `webRid`, unless that door is being skipped.
[[nodiscard]] DoorStep askRoomDoor(const std::string& webRid, const utils::CancelToken& cancel,
                                   const WatchProbeOptions& options, WatchProbe& probe);

// The user `secUid` through the profile door, then reflow/info, each unless skipped.
[[nodiscard]] DoorStep askUserDoors(const std::string& secUid, const utils::CancelToken& cancel,
                                    const WatchProbeOptions& options, WatchProbe& probe);

}  // namespace ombrix
