#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/records.h"

namespace ombrix {

// The local time as 14 digits YYYYMMDDhhmmss.
[[nodiscard]] std::string generateID(std::chrono::system_clock::time_point when =
                                         std::chrono::system_clock::now());

// generateID, moved on to the next second while an existing streamer holds that ID, so
// two streamers added within one second still differ.
[[nodiscard]] std::string generateUniqueID(const std::vector<Streamer>& existing,
                                           std::chrono::system_clock::time_point when =
                                               std::chrono::system_clock::now());

// The one link in pasted text, or the text trimmed.
[[nodiscard]] std::string extractURL(const std::string& text);

// The first http or https link in the text, up to the next white space; empty when there
// is none (or it holds a control character).
[[nodiscard]] std::string firstWebLink(const std::string& text);

// AddStreamer's answer to text that holds no web link.
inline constexpr const char* kNoWebLinkMessage =
    "添加失败：没有找到 http 或 https 链接，请粘贴主播的分享链接、直播间链接或主页链接";

// The form two links to the same streamer share: "https://" + the host in lower case +
// the path without trailing slashes, no query or fragment; a shared user page
// (<share host>/share/user/<id>) becomes the main site's /user/<id>. Text that is not a
// web link comes back trimmed.
[[nodiscard]] std::string canonicalLink(const std::string& link);

// The first streamer whose link is the same as `link` once both are canonical, or none.
[[nodiscard]] std::optional<Streamer> sameStreamer(const std::vector<Streamer>& existing,
                                                   const std::string& link);

// AddStreamer's refusal of a streamer already in the list, naming its card.
[[nodiscard]] std::string duplicateMessage(const Streamer& existing);

// A Douyin live-room or user-page link whose room or user ID is missing or malformed:
// the refusal's text; none for any other link.
[[nodiscard]] std::optional<std::string> malformedLinkMessage(const std::string& link);

// The name a streamer gets when no probe found one.
struct FallbackName {
  std::string name;
  std::string logLine;  // empty when nothing is logged
};
[[nodiscard]] FallbackName fallbackName(const std::string& url);

// The text refusing a share link whose live room has no name any more.
[[nodiscard]] std::string deadShareLinkMessage(const std::string& kind, const std::string& link,
                                               const std::string& url, const std::string& roomNumber);

}  // namespace ombrix
