#pragma once

#include <string>

#include "core/service/douyin/browser_probe.h"

namespace ombrix::douyin {

// Turns pasted text into the most useful Douyin link it can reach: a live-room link when
// the room can be determined, else a user-page link, else the extracted link. Empty only
// for blank input. May fetch a webcast page, resolve a short link and run a browser
// probe (with `probe`'s browser and token): call it off the UI thread.
[[nodiscard]] std::string NormalizeDouyinURL(const std::string& text, const ProbeOptions& probe = {});

// How many short links in a row are followed before giving up.
inline constexpr int kMaxShortLinkHops = 5;

}  // namespace ombrix::douyin
