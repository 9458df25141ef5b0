#pragma once

#include <string>

#include "core/service/douyin/doors/door.h"
#include "core/service/douyin/doors/door_request.h"

namespace ombrix::douyin {

// Reads an answer of reflow/info for a user: data.room.status 2 is live (4 has ended,
// although the answer still carries stream addresses then); the room's id_str, its
// owner (nickname, sec_uid, web_rid; the nickname else from data.user) and, while live,
// its stream addresses.
[[nodiscard]] DoorAnswer readReflow(int status, const std::string& body, const http::Failure& failure = {});

// Asks reflow/info about the user `secUid`'s current room.
[[nodiscard]] DoorAnswer askReflow(const std::string& secUid, const DoorCall& call);

}  // namespace ombrix::douyin
