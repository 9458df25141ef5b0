#include "core/service/douyin/doors/web_enter.h"

#include "core/service/douyin/doors/door_json.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;
using Verdict = DoorAnswer::Verdict;
namespace dj = door_json;

}  // namespace

DoorAnswer readWebEnter(int status, const std::string& body, const http::Failure& failure) {
  dj::Parsed parsed = dj::parse(status, body, failure);
  if (!parsed.doc) return parsed.refusal;
  const json& doc = *parsed.doc;
  const json* data = dj::object(doc, "data");
  const json* user = data ? dj::object(*data, "user") : nullptr;
  if (dj::saysEnded(doc)) {
    // The broadcast has ended; the answer may still name the user.
    DoorAnswer a = dj::verdict(Verdict::kRoom, "");
    if (user) a.room.name = dj::text(*user, "nickname");
    if (user) a.room.ownerSecUid = dj::text(*user, "sec_uid");
    return a;
  }
  if (auto refusal = dj::statusCodeVerdict(doc)) return *refusal;
  if (data == nullptr) return dj::verdict(Verdict::kBroken, "没有data");
  auto rooms = data->find("data");
  if (rooms == data->end() || !rooms->is_array() || rooms->empty() || !(*rooms)[0].is_object()) {
    return dj::verdict(Verdict::kBroken, "没有data.data[0]");
  }
  const json& room = (*rooms)[0];
  const long long roomStatus = dj::integer(room, "status", -1);
  const long long outerStatus = dj::integer(*data, "room_status", -1);
  if (roomStatus < 0 || outerStatus < 0) return dj::verdict(Verdict::kBroken, "没有status/room_status");

  DoorAnswer a = dj::verdict(Verdict::kRoom, "");
  DoorRoom& r = a.room;
  r.live = roomStatus == 2 && outerStatus == 0;
  const json* owner = dj::object(room, "owner");
  if (user) r.name = dj::text(*user, "nickname");
  if (r.name.empty() && owner) r.name = dj::text(*owner, "nickname");
  r.roomId = dj::text(room, "id_str");
  if (r.roomId.empty()) r.roomId = dj::text(*data, "enter_room_id");
  if (owner) r.ownerSecUid = dj::text(*owner, "sec_uid");
  if (r.ownerSecUid.empty() && user) r.ownerSecUid = dj::text(*user, "sec_uid");
  if (owner) r.webRid = dj::text(*owner, "web_rid");
  if (r.name.empty()) return dj::verdict(Verdict::kBroken, "没有主播昵称");
  if (!r.live) return a;
  if (const json* stream = dj::object(room, "stream_url")) r.streams = dj::streamUrls(*stream);
  if (!hasAnyAddress(r.streams)) return dj::verdict(Verdict::kBroken, "直播中但没有流地址");
  return a;
}

DoorAnswer askWebEnter(const std::string& webRid, const DoorCall& call) {
  return askDoor(Door::kWebEnter, webEnterUrl(webRid), "https://" + currentHosts().live + "/" + webRid, &readWebEnter, call);
}

}  // namespace ombrix::douyin
