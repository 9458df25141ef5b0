#pragma once

#include <string>

#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// Decides from a room record whether the room is live and which addresses to record.
// Each address (HLS and FLV alike) is the one of `qualityName` (the quality table; an
// unknown name counts as "原画"); when that one is empty, the nearest lower quality that
// has one, else the best higher one. A fallback is logged in one line.
[[nodiscard]] StreamInfo GetStreamUrl(const DouyinRoomInfo& room, const std::string& qualityName = "原画");

// The key position (0 FULL_HD1 .. 3 SD2) chosen from `urls` for the position `wanted`
// by the rule above; -1 when every address is empty.
[[nodiscard]] int chooseQualityPosition(const QualityUrls& urls, int wanted);

}  // namespace ombrix::douyin
