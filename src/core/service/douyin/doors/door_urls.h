#pragma once

#include <string>

namespace ombrix::douyin {

// What the doors' requests say of the browser they come from: the User-Agent and the
// browser_* parameters must tell the same story.
inline constexpr const char* kDoorUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";
inline constexpr const char* kDoorBrowserVersion = "126.0.0.0";

// GET https://<live host>/webcast/room/web/enter/?aid=6383&...&web_rid=<webRid>.
[[nodiscard]] std::string webEnterUrl(const std::string& webRid);
// GET https://<main host>/aweme/v1/web/user/profile/other/?sec_user_id=<secUid>&...
[[nodiscard]] std::string profileUrl(const std::string& secUid);
// GET https://<webcast host>/webcast/room/reflow/info/?type_id=0&...&sec_user_id=<secUid>&...
[[nodiscard]] std::string reflowUrl(const std::string& secUid);

// GET https://<live host>/webcast/web/feed/follow/?aid=6383&...&count=20&offset=<offset>:
// the logged-in account's followed streamers that are live now.
[[nodiscard]] std::string followFeedUrl(int offset);
// POST https://<main host>/webcast/feed/follow_top/?aid=6383&...: the same feed in the
// main site's form.
[[nodiscard]] std::string followTopUrl();

}  // namespace ombrix::douyin
