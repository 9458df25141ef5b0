#pragma once

#include <functional>
#include <string>

#include "core/http/http_client.h"
#include "core/service/douyin/doors/anonymous_cookie.h"
#include "core/service/douyin/doors/door_health.h"
#include "core/utils/cancel_token.h"

namespace ombrix::douyin {

// A door request's answer, in either form.
struct DoorResponse {
  int status = 0;  // 0: none arrived
  std::string body;
  std::string error;  // why none arrived
  http::Failure failure;  // where an exchange that got no answer broke off
};

// Makes a GET of `url` from inside a kept live-room page in the shared browser, so that
// Douyin's own script signs it as it signs the page's requests. Null: no signed form.
using SignedGet = std::function<DoorResponse(const std::string& url, const utils::CancelToken& cancel)>;

// What the program keeps for its doors: which of them answer, and the anonymous cookie.
// One per program, shared by every check.
class Doors {
 public:
  explicit Doors(DoorHealth::Now now = DoorHealth::Clock::now) : health_(now), cookie_(now) {}

  [[nodiscard]] DoorHealth& health() { return health_; }
  [[nodiscard]] const DoorHealth& health() const { return health_; }
  [[nodiscard]] AnonymousCookie& cookie() { return cookie_; }

 private:
  DoorHealth health_;
  AnonymousCookie cookie_;
};

}  // namespace ombrix::douyin
