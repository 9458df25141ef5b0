#include "core/service/douyin/room_info.h"

#include <cstdint>

#include "core/utils/json_fold.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;
using utils::findMemberFold;

void readText(const json& obj, const char* key, std::string& out) {
  const json* v = findMemberFold(obj, key);
  if (v != nullptr && v->is_string()) out = v->get<std::string>();
}

void readInteger(const json& obj, const char* key, std::int64_t& out) {
  const json* v = findMemberFold(obj, key);
  if (v == nullptr) return;
  // A fraction or a number past the 64-bit range is of another type: the field stays 0.
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    }
  } else if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
  }
}

const json* object(const json& obj, const char* key) {
  const json* v = findMemberFold(obj, key);
  return v != nullptr && v->is_object() ? v : nullptr;
}

void readQuality(const json& obj, const char* key, QualityUrls& out) {
  const json* q = object(obj, key);
  if (q == nullptr) return;
  readText(*q, "FULL_HD1", out.FULL_HD1);
  readText(*q, "HD1", out.HD1);
  readText(*q, "SD1", out.SD1);
  readText(*q, "SD2", out.SD2);
}

}  // namespace

int qualityPosition(const std::string& qualityName) {
  if (qualityName == "原画" || qualityName == "蓝光") return 0;
  if (qualityName == "超清") return 1;
  if (qualityName == "高清") return 2;
  if (qualityName == "标清") return 3;
  return -1;
}

DouyinRoomInfo decodeRoomInfo(const std::string& jsonText) {
  return decodeRoomDocument(json::parse(jsonText, nullptr, /*allow_exceptions=*/false));
}

DouyinRoomInfo decodeRoomDocument(const json& doc) {
  DouyinRoomInfo info;
  if (doc.is_discarded() || !doc.is_object()) return info;
  readText(doc, "anchor_name", info.AnchorName);
  readText(doc, "real_url", info.RealURL);
  if (const json* store = findMemberFold(doc, "store")) info.Store = *store;
  const json* roomInfo = object(doc, "roomInfo");
  if (roomInfo != nullptr) readText(*roomInfo, "web_rid", info.RoomInfo.WebRid);
  if (const json* anchor = roomInfo ? object(*roomInfo, "anchor") : nullptr) readText(*anchor, "sec_uid", info.OwnerSecUid);
  const json* room = roomInfo ? object(*roomInfo, "room") : nullptr;
  if (room == nullptr) return info;
  if (const json* owner = object(*room, "owner"); owner != nullptr && info.OwnerSecUid.empty()) {
    readText(*owner, "sec_uid", info.OwnerSecUid);
  }
  LiveRoom& r = info.RoomInfo.Room;
  readInteger(*room, "status", r.Status);
  readText(*room, "status_str", r.StatusStr);
  readText(*room, "title", r.Title);
  readText(*room, "id_str", r.IdStr);
  if (const json* stream = object(*room, "stream_url")) {
    readQuality(*stream, "flv_pull_url", r.StreamUrl.FlvPullUrl);
    readText(*stream, "hls_pull_url", r.StreamUrl.HlsPullUrl);
    readQuality(*stream, "hls_pull_url_map", r.StreamUrl.HlsPullUrlMap);
  }
  return info;
}

nlohmann::ordered_json toJson(const QualityUrls& urls) {
  return {{"FULL_HD1", urls.FULL_HD1}, {"HD1", urls.HD1}, {"SD1", urls.SD1}, {"SD2", urls.SD2}};
}

}  // namespace ombrix::douyin
