#pragma once

#include <string>
#include <string_view>

#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// One way to learn a streamer's state, cheapest first within each kind of link: for a
// live-room link web/enter, the room page over HTTP, the rendered room page; for a user
// page the profile endpoint, reflow/info, the user's own room at their 抖音号, the
// rendered user page.
enum class Door {
  kWebEnter,
  kRoomPage,
  kRoomRender,
  kProfile,
  kReflow,
  kOwnRoom,
  kUserRender,
};

// The door's name as `probe` prints it and the log shows it: "web_enter", "room_page", ...
[[nodiscard]] std::string_view doorName(Door door);

// What every door tells about a streamer, whichever door it was.
struct DoorRoom {
  bool live = false;
  std::string name;         // the streamer's nickname
  std::string roomId;       // the broadcast's id (id_str); empty when not told
  std::string webRid;       // the number of the live-room link (live.douyin.com/<webRid>)
  std::string ownerSecUid;  // the user the room belongs to
  std::string uniqueId;     // the user's 抖音号, when the door tells it
  StreamUrls streams;       // only while live
};

// A door's answer: the room, or why there is none.
struct DoorAnswer {
  enum class Verdict {
    kRoom,        // read: `room` holds the state
    kBlocked,     // Douyin refused the reader (captcha, 403/444, a reset): counts toward the pause
    kBroken,      // an answer of a shape we do not read: the door is skipped for a while
    kNotFound,    // no such room or user, or one that is hidden
    kRefused,     // an empty body or a page where JSON was expected: the plain form is refused
    kNeedsCookie, // the anonymous cookie is missing or stale: fetch it and ask once more
    kNoAnswer,    // the network or a cancellation ended the request: nothing is known
  };
  Verdict verdict = Verdict::kNoAnswer;
  DoorRoom room;
  std::string why;  // for the log: what was wrong with the answer
};

// The room record as the stream choice and the recorder read it.
[[nodiscard]] DouyinRoomInfo roomInfoOf(const DoorRoom& room, const std::string& realUrl);

// Whether `urls` holds any address at all.
[[nodiscard]] bool hasAnyAddress(const StreamUrls& urls);

}  // namespace ombrix::douyin
