#pragma once

#include <functional>
#include <string>

#include "core/http/request.h"
#include "core/utils/cancel_token.h"

namespace ombrix::douyin {

// A live-room page over HTTP with the headers and cookie Douyin's pages expect (the
// cookie is sent without its login cookies, never logged). An answer without what `hasState` looks for that sets
// the challenge cookie (__ac_nonce) is asked for once more with that cookie, as a
// browser would after running the challenge page.
[[nodiscard]] utils::Response fetchLiveRoomPage(const std::string& address, const utils::CancelToken& cancel,
                                                const std::function<bool(const std::string& page)>& hasState,
                                                const std::string& proxy = {});

}  // namespace ombrix::douyin
