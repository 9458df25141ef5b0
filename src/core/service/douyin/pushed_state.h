#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// The live room as the pushed data of a page holds it, for the page shapes the room-state
// patterns miss: the state in any self.__pace_f push (not only the first, between text
// rows, under row ids of any length), taken as JSON from state.roomStore.roomInfo.room;
// and the reflow pages that share links land on, pushed with self.__rsc_f in camelCase
// (webRid, streamUrl.flvPullUrl, hlsPullUrlMap).
struct PushedRoom {
  // The room's status, addresses, title and WebRid; AnchorName is the nickname of the
  // state's anchor, else of the room's owner. RealURL stays empty.
  DouyinRoomInfo info;
  std::string_view queue;  // the queue it was pushed to, for the log
};

// The first room the page pushes (self.__pace_f before self.__rsc_f); nullopt when none.
[[nodiscard]] std::optional<PushedRoom> readPushedRoom(std::string_view page);

// The room number a page pushes: the pushed room's, else the first webRid / web_rid
// member of any pushed row; digits only, empty when none.
[[nodiscard]] std::string pushedWebRid(std::string_view page);

// Whether a record read from a page holds a room: a room's state always carries a
// status, so 0 means that none was read.
[[nodiscard]] bool hasRoomData(const DouyinRoomInfo& info);

// For the live-room readers, when their patterns gave no room data: the pushed room with
// `realUrl` set and, when the pushed data names nobody, `knownName`. Logs one line when
// it reads a room; nullopt (and no line) when the page pushes none.
[[nodiscard]] std::optional<DouyinRoomInfo> pushedRoomFallback(std::string_view page, const std::string& realUrl,
                                                               const std::string& knownName = {});

}  // namespace ombrix::douyin
