#pragma once

#include <functional>
#include <string>

#include "core/service/douyin/doors/door.h"
#include "core/service/douyin/doors/doors.h"
#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix::douyin {

// How a check asks its doors.
struct DoorCall {
  Doors& doors;
  // Grants every request (and hears what the answers were); null: no budget.
  scheduler::RequestBudget* budget = nullptr;
  utils::CancelToken cancel;
  SignedGet signedGet;                // null: no signed form
  std::function<void()> onReadGranted;  // once a request was granted
  // The proxy the plain requests go through (as libcurl takes it; empty: the first of
  // [network]'s, or none). Never logged.
  std::string proxy;
};

using DoorReader = DoorAnswer (*)(int status, const std::string& body, const http::Failure& failure);

// The cookie a door's plain request carries: the configured one (douyin_cookie, else the
// visitor cookie) without its login cookies, with the program's own `ttwid` when it has
// one (empty: none).
[[nodiscard]] std::string doorCookie(const std::string& ttwid);

// Asks `door` at `url` (with `referer`) and reads the answer with `read`. Every request
// goes through the budget and tells it a blocked answer. A missing cookie (10037) fetches
// the anonymous ttwid and asks once more; a plain request that is refused is made again
// in the signed form when there is one, which the door then keeps to. The door's health
// hears the outcome: an answer that reads (or says not found) makes it work, what is
// left refused or unread makes it broken. The caller checks `skipped` before.
[[nodiscard]] DoorAnswer askDoor(Door door, const std::string& url, const std::string& referer, DoorReader read,
                                 const DoorCall& call);

// Fetches the anonymous ttwid from a live-room page's Set-Cookie (the start of the page
// only), within the budget, unless it is kept fresh or another thread fetched it
// meanwhile; false when there is none to ask with.
bool fetchAnonymousCookie(const DoorCall& call);

}  // namespace ombrix::douyin
