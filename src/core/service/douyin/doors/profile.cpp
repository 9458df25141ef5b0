#include "core/service/douyin/doors/profile.h"

#include "core/service/douyin/doors/door_json.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;
using Verdict = DoorAnswer::Verdict;
namespace dj = door_json;

}  // namespace

DoorAnswer readProfile(int status, const std::string& body, const http::Failure& failure) {
  dj::Parsed parsed = dj::parse(status, body, failure);
  if (!parsed.doc) return parsed.refusal;
  const json& doc = *parsed.doc;
  if (auto refusal = dj::statusCodeVerdict(doc)) return *refusal;
  const json* user = dj::object(doc, "user");
  if (user == nullptr) return dj::verdict(Verdict::kBroken, "没有user");
  DoorAnswer a = dj::verdict(Verdict::kRoom, "");
  DoorRoom& r = a.room;
  r.name = dj::text(*user, "nickname");
  r.uniqueId = dj::text(*user, "unique_id");
  r.ownerSecUid = dj::text(*user, "sec_uid");
  if (r.name.empty()) return dj::verdict(Verdict::kNotFound, "用户没有昵称");
  const long long liveStatus = dj::integer(*user, "live_status", -1);
  if (liveStatus < 0) return dj::verdict(Verdict::kBroken, "没有user.live_status");
  std::string roomId = dj::text(*user, "room_id_str");
  r.live = liveStatus == 1 && !roomId.empty() && roomId != "0";
  if (!r.live) return a;
  r.roomId = roomId;
  json roomData = json::parse(dj::text(*user, "room_data"), nullptr, false);
  if (roomData.is_object()) {
    if (const json* owner = dj::object(roomData, "owner")) r.webRid = dj::text(*owner, "web_rid");
    // room_data is a snapshot: a status other than live there wins over live_status.
    const long long roomStatus = dj::integer(roomData, "status", 2);
    if (roomStatus != 2) {
      r.live = false;
      r.roomId.clear();
    }
  }
  if (r.live && r.webRid.empty()) return dj::verdict(Verdict::kBroken, "直播中但room_data没有web_rid");
  return a;
}

DoorAnswer askProfile(const std::string& secUid, const DoorCall& call) {
  return askDoor(Door::kProfile, profileUrl(secUid), "https://" + currentHosts().main + "/user/" + secUid, &readProfile, call);
}

}  // namespace ombrix::douyin
