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
