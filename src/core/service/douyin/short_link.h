#pragma once

#include <string>

namespace ombrix::douyin {

// A live-room link built from the first room ID found in page text; empty when none.
[[nodiscard]] std::string extractDouyinPCURL(const std::string& text);

// First attempt at a short link: one GET whose redirect chain stops at the live-room
// host; the address it lands on, a room found in the page, or empty text.
[[nodiscard]] std::string getRealUrlByBrowser(const std::string& link);

// Resolves a short link to a live-room link or the page it leads to; the link itself
// when nothing was found.
[[nodiscard]] std::string getRealUrl(const std::string& link);

}  // namespace ombrix::douyin
