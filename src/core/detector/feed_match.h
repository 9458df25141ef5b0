#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/service/douyin/doors/follow_feed.h"

namespace ombrix {

// What the detector knows that may name a watched streamer in the follow feed.
struct StreamerKeys {
  std::string id;                // the streamer's registry id
  std::set<std::string> rooms;   // room numbers and 抖音号 of their live-room links
  std::string secUid;            // the user (their page's, or their room's owner)
  std::string roomId;            // their last broadcast's id
};

// One entry of the feed that names a watched streamer.
struct FeedMatch {
  std::string streamerId;
  std::size_t entry = 0;  // index into the entries
};

// The keys of a streamer's link: the number or 抖音号 of a live-room link, the sec_uid
// of a user page.
[[nodiscard]] StreamerKeys keysOfLink(const std::string& id, const std::string& url);

// The watched streamers the feed's entries name, by room number (web_rid), 抖音号, the
// owner's sec_uid or the broadcast's id. A streamer named by several entries takes the
// first; an entry may name several streamers (two links of one account).
[[nodiscard]] std::vector<FeedMatch> matchFeed(const std::vector<douyin::FeedEntry>& entries,
                                               const std::vector<StreamerKeys>& streamers);

}  // namespace ombrix
