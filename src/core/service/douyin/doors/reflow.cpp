#include "core/service/douyin/doors/reflow.h"

#include "core/service/douyin/doors/door_json.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;
using Verdict = DoorAnswer::Verdict;
namespace dj = door_json;

}  // namespace

DoorAnswer readReflow(int status, const std::string& body, const http::Failure& failure) {
  dj::Parsed parsed = dj::parse(status, body, failure);
  if (!parsed.doc) return parsed.refusal;
  const json& doc = *parsed.doc;
  if (dj::saysEnded(doc)) return dj::verdict(Verdict::kBroken, "status_code 30003 (没有主播信息)");
  if (auto refusal = dj::statusCodeVerdict(doc)) return *refusal;
  const json* data = dj::object(doc, "data");
  const json* room = data ? dj::object(*data, "room") : nullptr;
  if (room == nullptr) return dj::verdict(Verdict::kBroken, "没有data.room");
  const long long roomStatus = dj::integer(*room, "status", -1);
  if (roomStatus < 0) return dj::verdict(Verdict::kBroken, "没有data.room.status");

  DoorAnswer a = dj::verdict(Verdict::kRoom, "");
  DoorRoom& r = a.room;
  r.live = roomStatus == 2;
  r.roomId = dj::text(*room, "id_str");
  if (const json* owner = dj::object(*room, "owner")) {
    r.name = dj::text(*owner, "nickname");
    r.ownerSecUid = dj::text(*owner, "sec_uid");
    r.webRid = dj::text(*owner, "web_rid");
  }
  if (const json* user = dj::object(*data, "user")) {
    if (r.name.empty()) r.name = dj::text(*user, "nickname");
    if (r.ownerSecUid.empty()) r.ownerSecUid = dj::text(*user, "sec_uid");
  }
  if (r.name.empty()) return dj::verdict(Verdict::kBroken, "没有主播昵称");
  if (r.live) {
    if (const json* stream = dj::object(*room, "stream_url")) r.streams = dj::streamUrls(*stream);
    // Without addresses or a room number to ask web/enter with, the answer tells too little.
    if (!hasAnyAddress(r.streams) && r.webRid.empty()) return dj::verdict(Verdict::kBroken, "直播中但没有流地址");
  }
  return a;
}

DoorAnswer askReflow(const std::string& secUid, const DoorCall& call) {
  return askDoor(Door::kReflow, reflowUrl(secUid), "https://" + currentHosts().webcast + "/", &readReflow, call);
}

}  // namespace ombrix::douyin
