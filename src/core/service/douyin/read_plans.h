#pragma once

#include "core/browser/page_read.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/stream_data.h"

namespace ombrix::douyin {

// When the shared browser reads a user page: as soon as it shows a nickname and a live
// room, else when its network falls quiet, at the latest after the settle time.
[[nodiscard]] browser::ReadPlan userPageReadPlan(const ProbeTimings& timings);

// When the shared browser reads a live-room page: as soon as its room state (with an
// anchor name) is there, else when its network falls quiet, at the latest after the
// settle time.
[[nodiscard]] browser::ReadPlan roomPageReadPlan(const RoomProbeTimings& timings);

}  // namespace ombrix::douyin
