#pragma once

#include <string>

#include "core/utils/cancel_token.h"

namespace ombrix::douyin {

// A user's share page (https://<share host>/share/user/<sec_uid>) read over HTTP: it
// carries the user's 抖音号 (`unique_id`), and a user's own live room is
// https://<live host>/<抖音号>. One plain read instead of rendering the user page.
struct SharePageRead {
  std::string uniqueId;  // empty: the page gave none
  bool blocked = false;  // Douyin refused the read
};

// The sec_uid of a user-page link (https://<main host>/user/<sec_uid>...); empty when the
// link is not one.
[[nodiscard]] std::string secUidOfUserPage(const std::string& link);

// The 抖音号 a share page's HTML names; empty when it names none or one that cannot be a
// 抖音号 (letters, digits, "_" and ".", at most 32).
[[nodiscard]] std::string uniqueIdInSharePage(const std::string& html);

// `proxy`: as ReadRoomPage's.
[[nodiscard]] SharePageRead ReadUserSharePage(const std::string& secUid, const utils::CancelToken& cancel = {},
                                              const std::string& proxy = {});

}  // namespace ombrix::douyin
