#pragma once

#include <string>

#include "core/service/douyin/doors/door.h"
#include "core/service/douyin/doors/door_request.h"

namespace ombrix::douyin {

// Reads an answer of web/enter: live when data.data[0].status is 2 and data.room_status
// 0; the nickname from data.user, else the room's owner; the room id (id_str, else
// enter_room_id), the owner's sec_uid and, while live, the stream addresses. status_code
// 30003 (ended) is a room that is not live.
[[nodiscard]] DoorAnswer readWebEnter(int status, const std::string& body, const http::Failure& failure = {});

// Asks web/enter about the room `webRid` (the number of its live-room link).
[[nodiscard]] DoorAnswer askWebEnter(const std::string& webRid, const DoorCall& call);

}  // namespace ombrix::douyin
