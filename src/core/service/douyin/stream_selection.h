#pragma once

#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// Decides from a room record whether the room is live and which addresses to record:
// the best quality, else the first quality that has an address.
[[nodiscard]] StreamInfo GetStreamUrl(const DouyinRoomInfo& room);

}  // namespace ombrix::douyin
