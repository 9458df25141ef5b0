#pragma once

#include <string>
#include <vector>

#include "core/http/http_client.h"

namespace ombrix::douyin {

// One account of the logged-in "following, now live" feed.
struct FeedEntry {
  std::string webRid;    // the number of the live-room link
  std::string roomId;    // the broadcast's id (id_str)
  std::string ownerId;   // the owner's numeric id
  std::string secUid;    // the owner's sec_uid
  std::string uniqueId;  // the owner's 抖音号, when told
  std::string nickname;
  bool live = false;     // the room's status is 2
};

// One page of the feed, in either form.
struct FeedPage {
  enum class Verdict {
    kRead,       // `entries` are the page
    kLoggedOut,  // status_code 20003: the cookie carries no working login
    kBlocked,    // a captcha, 403/444, a reset
    kRefused,    // an empty body or a page where JSON was expected
    kBroken,     // an answer of a shape we do not read
    kNoAnswer,   // the network or a cancellation ended the request
  };
  Verdict verdict = Verdict::kNoAnswer;
  std::vector<FeedEntry> entries;
  bool hasMore = false;
  std::string cursor;  // follow_top's follow_session_id for the next page
  std::string why;     // for the log
};

// Reads an answer of GET webcast/web/feed/follow/: data.data[] (web_rid, room.id_str,
// room.status, room.owner) and data.has_more.
[[nodiscard]] FeedPage readFollowFeed(int status, const std::string& body, const http::Failure& failure = {});
// Reads an answer of POST webcast/feed/follow_top/: data[] of {type: 2, web_rid, data:
// <room>} (other types are not rooms) and extra.has_more / extra.follow_session_id.
[[nodiscard]] FeedPage readFollowTop(int status, const std::string& body, const http::Failure& failure = {});

// The body of a follow_top request for the page after `cursor` (empty: the first).
[[nodiscard]] std::string followTopBody(const std::string& cursor);

// Whether `cookie` ("a=1; b=2") holds a login: a non-empty sessionid or sessionid_ss.
[[nodiscard]] bool holdsLogin(const std::string& cookie);

}  // namespace ombrix::douyin
