#pragma once

#include <string>

#include "core/service/douyin/doors/door.h"
#include "core/service/douyin/doors/door_request.h"

namespace ombrix::douyin {

// Reads an answer of the profile endpoint (user/profile/other): user.live_status 1 with a
// room_id_str other than "0" is live, the room number (web_rid) then from the JSON text
// user.room_data (owner.web_rid); the nickname, the 抖音号 (unique_id) and the sec_uid.
// The profile carries no stream addresses: a live room is read through its room number.
[[nodiscard]] DoorAnswer readProfile(int status, const std::string& body, const http::Failure& failure = {});

// Asks the profile endpoint about the user `secUid`.
[[nodiscard]] DoorAnswer askProfile(const std::string& secUid, const DoorCall& call);

}  // namespace ombrix::douyin
