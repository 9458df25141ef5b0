#pragma once

#include <chrono>
#include <string>

namespace ombrix::douyin {

// A live-room link built from the first room ID found in page text; empty when none.
[[nodiscard]] std::string extractDouyinPCURL(const std::string& text);

// First attempt at a short link: one GET whose redirect chain stops at the live-room
// host; the address it lands on, a room found in the page, or empty text. Empty text
// too when the body could not be read whole (cut off, or not done within `timeLimit`
// per request), so that the second attempt runs instead of reading a fragment.
[[nodiscard]] std::string getRealUrlByBrowser(const std::string& link,
                                              std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

// The status of a short link's own answer (its redirect not followed); 0 when no answer
// came within `timeLimit`. A 4xx says the link no longer exists.
[[nodiscard]] int shortLinkStatus(const std::string& link,
                                  std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

// Resolves a short link to a live-room link or the page it leads to; the link itself
// when nothing was found.
[[nodiscard]] std::string getRealUrl(const std::string& link);

}  // namespace ombrix::douyin
