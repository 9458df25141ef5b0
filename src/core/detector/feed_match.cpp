#include "core/detector/feed_match.h"

#include <re2/re2.h>

#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/share_page.h"

namespace ombrix {

namespace {

bool names(const douyin::FeedEntry& e, const StreamerKeys& k) {
  auto inRooms = [&](const std::string& key) { return !key.empty() && k.rooms.contains(key); };
  if (inRooms(e.webRid) || inRooms(e.uniqueId)) return true;
  if (!k.secUid.empty() && e.secUid == k.secUid) return true;
  return !k.roomId.empty() && e.roomId == k.roomId;
}

}  // namespace

StreamerKeys keysOfLink(const std::string& id, const std::string& url) {
  StreamerKeys keys;
  keys.id = id;
  const douyin::DouyinHosts hosts = douyin::currentHosts();
  std::string room;
  if (RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/([A-Za-z0-9_.\-]+))"), &room)) {
    keys.rooms.insert(room);
  }
  if (url.find(hosts.main + "/user/") != std::string::npos) keys.secUid = douyin::secUidOfUserPage(url);
  return keys;
}

std::vector<FeedMatch> matchFeed(const std::vector<douyin::FeedEntry>& entries,
                                 const std::vector<StreamerKeys>& streamers) {
  std::vector<FeedMatch> out;
  for (const StreamerKeys& k : streamers) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!names(entries[i], k)) continue;
      out.push_back({k.id, i});
      break;
    }
  }
  return out;
}

}  // namespace ombrix
