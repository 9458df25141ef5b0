#pragma once

#include <chrono>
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
