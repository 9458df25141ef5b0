#include "core/service/douyin/pushed_state.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/service/douyin/pushed_chunks.h"
#include "core/utils/json_span.h"

namespace ombrix::douyin {

namespace {

using nlohmann::json;

// Deeper than any room state; values nested further are dropped while parsing, so the
// walks below stay shallow whatever a page holds.
constexpr int kMaxDepth = 64;

json parseShallow(std::string_view text) {
  return json::parse(
      text, [](int depth, json::parse_event_t, json&) { return depth <= kMaxDepth; },
      /*allow_exceptions=*/false);
}

// One spelling for member names: camelCase as snake_case, all in lower case
// ("streamUrl" -> "stream_url", "hlsPullUrlMap" -> "hls_pull_url_map", "FULL_HD1" ->
// "full_hd1"). The record's decoder matches names regardless of case.
std::string snakeName(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      const char before = i > 0 ? key[i - 1] : '\0';
      if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

json snakeKeys(const json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::string name = snakeName(it.key());
      if (!out.contains(name)) out[name] = snakeKeys(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& element : value) out.push_back(snakeKeys(element));
    return out;
  }
  return value;
}

const json* member(const json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string textMember(const json* object, const char* key) {
  const json* v = member(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// A room number as text or as a number; empty unless it is all digits.
std::string digitsMember(const json* object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr) return {};
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (!v->is_string()) return {};
  std::string text = v->get<std::string>();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

bool looksLikeRoom(const json& v) { return v.is_object() && (v.contains("status") || v.contains("stream_url")); }

// The room and the object holding it (roomInfo in the live-room state), names in snake case.
struct RoomAt {
  const json* holder;
  const json* room;
};

DouyinRoomInfo recordOf(const RoomAt& at) {
  std::string webRid = digitsMember(at.holder, "web_rid");
  if (webRid.empty()) webRid = digitsMember(at.room, "web_rid");
  DouyinRoomInfo info = decodeRoomDocument(json{{"roomInfo", {{"room", *at.room}, {"web_rid", webRid}}}});
  // Pages of 2026 name no anchor; the owner of the room is the streamer.
  info.AnchorName = textMember(member(at.holder, "anchor"), "nickname");
  if (info.AnchorName.empty()) info.AnchorName = textMember(member(at.room, "owner"), "nickname");
  if (std::string anchor = textMember(member(at.holder, "anchor"), "sec_uid"); !anchor.empty()) info.OwnerSecUid = anchor;
  return info;
}

// state.roomStore.roomInfo.room: the object after the first "roomStore": of the row
// that holds a room, taken whole by its brackets and parsed.
std::optional<DouyinRoomInfo> roomFromStore(std::string_view payload) {
  constexpr std::string_view kKey = R"("roomStore":)";
  // A state names its room store once; a few tries bound the work on a row of many.
  int tries = 0;
  for (auto at = payload.find(kKey); at != std::string_view::npos && tries++ < 4;
       at = payload.find(kKey, at + kKey.size())) {
    std::size_t open = at + kKey.size();
    while (open < payload.size() && (payload[open] == ' ' || payload[open] == '\n')) ++open;
    auto span = utils::jsonSpanAt(payload, open);
    if (!span) continue;
    json store = snakeKeys(parseShallow(*span));
    const json* roomInfo = member(&store, "room_info");
    const json* room = member(roomInfo, "room");
    if (room != nullptr && room->is_object()) return recordOf({roomInfo, room});
  }
  return std::nullopt;
}

// Any other shape: the first object holding a "room" that looks like one, else the
// first object with a status and stream addresses (its holder: the object around it).
std::optional<RoomAt> findRoom(const json& node, const json* around) {
  if (node.is_object()) {
    if (const json* room = member(&node, "room"); room != nullptr && looksLikeRoom(*room)) return RoomAt{&node, room};
    if (node.contains("status") && node.contains("stream_url")) return RoomAt{around != nullptr ? around : &node, &node};
  }
  if (node.is_object() || node.is_array()) {
    for (const json& child : node) {
      if (auto found = findRoom(child, &node)) return found;
    }
  }
  return std::nullopt;
}

std::string findWebRid(const json& node) {
  if (std::string id = digitsMember(&node, "web_rid"); !id.empty()) return id;
  if (node.is_object() || node.is_array()) {
    for (const json& child : node) {
      if (std::string id = findWebRid(child); !id.empty()) return id;
    }
  }
  return {};
}

// The data rows of every queue, parsed, names in snake case.
std::vector<json> parsedRows(std::string_view page) {
  std::vector<json> out;
  for (std::string_view queue : {kPaceQueue, kRscQueue}) {
    std::string text = pushedText(page, queue);
    for (const PushedRow& row : pushedRows(text)) {
      if (row.isText) continue;
      json value = parseShallow(row.payload);
      if (!value.is_discarded()) out.push_back(snakeKeys(value));
    }
  }
  return out;
}

}  // namespace

std::optional<PushedRoom> readPushedRoom(std::string_view page) {
  for (std::string_view queue : {kPaceQueue, kRscQueue}) {
    std::string text = pushedText(page, queue);
    if (text.empty()) continue;
    std::vector<PushedRow> rows = pushedRows(text);
    for (const PushedRow& row : rows) {
      if (row.isText) continue;
      if (auto room = roomFromStore(row.payload)) return PushedRoom{std::move(*room), queue};
    }
    for (const PushedRow& row : rows) {
      if (row.isText) continue;
      json value = snakeKeys(parseShallow(row.payload));
      if (auto at = findRoom(value, nullptr)) return PushedRoom{recordOf(*at), queue};
    }
  }
  return std::nullopt;
}

std::string pushedWebRid(std::string_view page) {
  if (auto room = readPushedRoom(page); room && !room->info.RoomInfo.WebRid.empty()) {
    return room->info.RoomInfo.WebRid;
  }
  for (const json& row : parsedRows(page)) {
    if (std::string id = findWebRid(row); !id.empty()) return id;
  }
  return {};
}

bool hasRoomData(const DouyinRoomInfo& info) { return info.RoomInfo.Room.Status != 0; }

std::optional<DouyinRoomInfo> pushedRoomFallback(std::string_view page, const std::string& realUrl,
                                                 const std::string& knownName) {
  auto pushed = readPushedRoom(page);
  if (!pushed || (!hasRoomData(pushed->info) && pushed->info.AnchorName.empty())) return std::nullopt;
  DouyinRoomInfo info = std::move(pushed->info);
  if (info.AnchorName.empty()) info.AnchorName = knownName;
  info.RealURL = realUrl;
  OLOG("✅ 从页面推送数据(self.{})读取直播间信息，主播: {}, 状态: {}", pushed->queue, log::shown(info.AnchorName),
       info.RoomInfo.Room.Status);
  return info;
}

}  // namespace ombrix::douyin
