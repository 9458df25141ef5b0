#include "core/service/douyin/doors/door.h"

namespace ombrix::douyin {

std::string_view doorName(Door door) {
  switch (door) {
    case Door::kWebEnter: return "web_enter";
    case Door::kRoomPage: return "room_page";
    case Door::kRoomRender: return "room_render";
    case Door::kProfile: return "profile";
    case Door::kReflow: return "reflow";
    case Door::kOwnRoom: return "own_room";
    case Door::kUserRender: return "user_render";
  }
  return "";
}

DouyinRoomInfo roomInfoOf(const DoorRoom& room, const std::string& realUrl) {
  DouyinRoomInfo info;
  info.AnchorName = room.name;
  info.RealURL = realUrl;
  info.OwnerSecUid = room.ownerSecUid;
  info.RoomInfo.WebRid = room.webRid;
  info.RoomInfo.Room.Status = room.live ? 2 : 4;
  info.RoomInfo.Room.IdStr = room.roomId;
  if (room.live) info.RoomInfo.Room.StreamUrl = room.streams;
  return info;
}

bool hasAnyAddress(const StreamUrls& urls) {
  for (const QualityUrls* q : {&urls.FlvPullUrl, &urls.HlsPullUrlMap}) {
    if (!q->FULL_HD1.empty() || !q->HD1.empty() || !q->SD1.empty() || !q->SD2.empty()) return true;
  }
  return !urls.HlsPullUrl.empty();
}

}  // namespace ombrix::douyin
