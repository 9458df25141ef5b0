#include "core/service/douyin/doors/follow_feed.h"

#include <nlohmann/json.hpp>

#include "core/http/http_url.h"
#include "core/service/douyin/doors/door_json.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;
using Verdict = FeedPage::Verdict;
namespace dj = door_json;

FeedPage verdict(Verdict v, std::string why) {
  FeedPage page;
  page.verdict = v;
  page.why = std::move(why);
  return page;
}

// The JSON document, or the page's verdict on an answer that is none. 20003 is the
// feed's own word for a request without a login.
std::optional<json> documentOf(int status, const std::string& body, const http::Failure& failure, FeedPage& refusal) {
  dj::Parsed parsed = dj::parse(status, body, failure);
  if (!parsed.doc) {
    switch (parsed.refusal.verdict) {
      case DoorAnswer::Verdict::kBlocked: refusal = verdict(Verdict::kBlocked, parsed.refusal.why); break;
      case DoorAnswer::Verdict::kRefused: refusal = verdict(Verdict::kRefused, parsed.refusal.why); break;
      case DoorAnswer::Verdict::kNoAnswer: refusal = verdict(Verdict::kNoAnswer, parsed.refusal.why); break;
      default: refusal = verdict(Verdict::kBroken, parsed.refusal.why); break;
    }
    return std::nullopt;
  }
  const long long code = dj::integer(*parsed.doc, "status_code", 0);
  if (code == 20003) {
    refusal = verdict(Verdict::kLoggedOut, "status_code 20003 (未登录)");
    return std::nullopt;
  }
  if (code != 0) {
    refusal = verdict(Verdict::kBroken, "status_code " + std::to_string(code));
    return std::nullopt;
  }
  return std::move(parsed.doc);
}

bool flag(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return dj::integer(obj, key, 0) != 0;
}

// An entry from a room object and the web_rid beside it; none without a way to match it.
std::optional<FeedEntry> entryOf(const json& room, std::string webRid) {
  if (!room.is_object()) return std::nullopt;
  FeedEntry e;
  e.webRid = std::move(webRid);
  e.roomId = dj::text(room, "id_str");
  e.live = dj::integer(room, "status", 0) == 2;
  if (const json* owner = dj::object(room, "owner")) {
    e.ownerId = dj::text(*owner, "id_str");
    e.secUid = dj::text(*owner, "sec_uid");
    e.nickname = dj::text(*owner, "nickname");
    e.uniqueId = dj::text(*owner, "display_id");
    if (e.webRid.empty()) e.webRid = dj::text(*owner, "web_rid");
  }
  if (e.webRid.empty() && e.roomId.empty() && e.secUid.empty()) return std::nullopt;
  return e;
}

}  // namespace

FeedPage readFollowFeed(int status, const std::string& body, const http::Failure& failure) {
  FeedPage refusal;
  std::optional<json> doc = documentOf(status, body, failure, refusal);
  if (!doc) return refusal;
  const json* data = dj::object(*doc, "data");
  if (data == nullptr) return verdict(Verdict::kBroken, "没有data");
  auto list = data->find("data");
  FeedPage page = verdict(Verdict::kRead, "");
  // An account that follows nobody live gets no list at all, or an empty one.
  if (list != data->end() && !list->is_null()) {
    if (!list->is_array()) return verdict(Verdict::kBroken, "data.data不是列表");
    for (const json& item : *list) {
      if (!item.is_object()) continue;
      const json* room = dj::object(item, "room");
      if (room == nullptr) continue;
      if (auto e = entryOf(*room, dj::text(item, "web_rid"))) page.entries.push_back(std::move(*e));
    }
  }
  page.hasMore = flag(*data, "has_more");
  return page;
}

FeedPage readFollowTop(int status, const std::string& body, const http::Failure& failure) {
  FeedPage refusal;
  std::optional<json> doc = documentOf(status, body, failure, refusal);
  if (!doc) return refusal;
  auto list = doc->find("data");
  if (list == doc->end() || !(list->is_array() || list->is_null())) return verdict(Verdict::kBroken, "没有data列表");
  FeedPage page = verdict(Verdict::kRead, "");
  if (list->is_array()) {
    for (const json& item : *list) {
      // Type 2 is a live room; the others (people, notices) are not.
      if (!item.is_object() || dj::integer(item, "type", 0) != 2) continue;
      auto room = item.find("data");
      if (room == item.end()) continue;
      if (auto e = entryOf(*room, dj::text(item, "web_rid"))) page.entries.push_back(std::move(*e));
    }
  }
  if (const json* extra = dj::object(*doc, "extra")) {
    page.hasMore = flag(*extra, "has_more");
    page.cursor = dj::text(*extra, "follow_session_id");
  }
  return page;
}

std::string followTopBody(const std::string& cursor) {
  return "source_key=web_homepage_follow_top&follow_session_id=" + http::queryEscape(cursor);
}

bool holdsLogin(const std::string& cookie) {
  std::size_t at = 0;
  while (at < cookie.size()) {
    std::size_t end = cookie.find(';', at);
    if (end == std::string::npos) end = cookie.size();
    std::string pair = cookie.substr(at, end - at);
    at = end + 1;
    const std::size_t first = pair.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    pair.erase(0, first);
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = pair.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const std::string value = pair.substr(eq + 1);
    if ((name == "sessionid" || name == "sessionid_ss") && value.find_first_not_of(" \t") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace ombrix::douyin
