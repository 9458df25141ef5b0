#pragma once

#include <string>
#include <vector>

#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

// Searches a page that a short link led to for a live-room link (room IDs in several
// forms, then harvested Douyin links), else a user-page link; empty when none. Logs
// what it finds and, when nothing, what the page holds.
[[nodiscard]] std::string minePageForLiveRoom(const std::string& text, const DouyinHosts& hosts);

// Every Douyin link in the text, in pattern order, trailing quote and bracket characters
// stripped, duplicates dropped.
[[nodiscard]] std::vector<std::string> harvestDouyinLinks(const std::string& text,
                                                          const DouyinHosts& hosts);

}  // namespace ombrix::douyin
