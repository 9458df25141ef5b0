#include "support/live_room_page.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace ombrix::test {

std::string escapeForScript(const std::string& json) {
  std::string out;
  for (char c : json) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string pushScript(const std::string& queue, const std::string& text) {
  return "<script>self." + queue + ".push(" + nlohmann::json::array({1, text}).dump() + ")</script>\n";
}

std::string textRow(const std::string& id, const std::string& text) {
  char length[32];
  std::snprintf(length, sizeof length, "%zx", text.size());
  return id + ":T" + length + "," + text;
}

namespace {

// The state rows of 2026 around `room`, as pushes to self.__pace_f.
std::string pushedState2026(const nlohmann::ordered_json& room, const std::string& webRid) {
  nlohmann::ordered_json state = {
      {"state",
       {{"appStore", {{"theme", "light"}}},
        {"linkmicStore", {{"linkmic", false}}},
        {"roomStore", {{"roomInfo", {{"room", room}, {"web_rid", webRid}}}, {"roomStatus", "normal"}}},
        {"streamStore", {{"streamData", nlohmann::ordered_json::object()}}},
        {"userStore", {{"isLogin", false}}}}}};
  std::string stateRow = "1c:" + nlohmann::ordered_json::array({"$", "$L1d", nullptr, state}).dump() + "\n";
  // A chunk boundary inside the row, as the server flushes where it likes.
  const std::size_t cut = stateRow.find(",\"streamStore\"");
  // A text row whose text looks like state: read as text, it must be skipped whole.
  const std::string note = "主播公告：{\"roomStore\":{\"roomInfo\":{\"room\":{\"status\":4}}}} ]\n\"]) 见 \"置顶\"";
  std::string out = "<script>(self.__pace_f=self.__pace_f||[]).push([0])</script>\n";
  out += pushScript("__pace_f", "0:{\"P\":null,\"b\":\"build-2026\"}\n1:HL[\"/static/app.css\",\"style\"]\n");
  // Another state before the room's: the first chunk is not the one.
  out += pushScript("__pace_f", "1b:[\"$\",\"$L1a\",null,{\"state\":{\"theme\":\"light\"}}]\n");
  const std::string noteRow = textRow("1f", note);
  const std::size_t noteText = noteRow.find(',') + 1;  // the header and the text come in two pushes
  out += pushScript("__pace_f", noteRow.substr(0, noteText));
  out += pushScript("__pace_f", noteRow.substr(noteText));
  out += pushScript("__pace_f", stateRow.substr(0, cut));
  out += pushScript("__pace_f", stateRow.substr(cut) + "2a:[\"$\",\"div\",null,{\"hidden\":true}]\n");
  return out;
}

}  // namespace

std::string liveRoomPage(const LiveRoomPageOptions& o) {
  nlohmann::ordered_json streamUrl = {
      {"flv_pull_url", {{"FULL_HD1", o.flvFullHd}, {"HD1", o.flvHd}, {"SD1", ""}, {"SD2", ""}}},
      {"hls_pull_url", o.hlsHd},
      {"hls_pull_url_map", {{"FULL_HD1", o.hlsFullHd}, {"HD1", o.hlsHd}, {"SD1", ""}, {"SD2", ""}}}};
  nlohmann::ordered_json room = {
      {"id_str", "7480000000000000001"},
      {"status", o.status},
      {"status_str", std::to_string(o.status)},
      {"title", o.title},
      {"stream_url", streamUrl},
      {"owner", {{"id_str", "1001"}, {"nickname", o.nickname}, {"avatar_thumb", {{"url_list", {"https://p3.example.test/a.jpeg?x=1&y=2"}}}}}}};
  if (!o.ownerSecUid.empty()) room["owner"]["sec_uid"] = o.ownerSecUid;
  std::string roomJson = room.dump();
  if (o.withCommerceGoods) {
    roomJson.pop_back();  // reopen the room object to add members after the cut point
    roomJson += R"(,"has_commerce_goods":false,"room_auth":{"Chat":true}})";
  }
  std::string roomStore = R"({"roomInfo":{"room":)" + roomJson + R"(,"web_rid":"123456789012"}})";
  std::string head = o.commonShape ? R"({"common":{"app_id":6383},"state":{)" : R"({"state":{)";
  std::string state = head + R"("appStore":{},"roomStore":)" + roomStore +
                      R"(,"linkmicStore":{"linkmic":false},"userStore":{}}})";

  std::string page = "<!DOCTYPE html><html><head><title>" +
                     (o.namedTitle ? o.nickname + "的直播间 - 抖音直播" : std::string("抖音直播")) + "</title>";
  if (!o.roomId.empty()) page += "<link rel=\"canonical\" href=\"https://live.douyin.com/" + o.roomId + "\">";
  page += "</head><body>";
  page += "<div id=\"root\">";
  while (page.size() < o.paddingBytes) {
    // Markup and embedded data of the kind a real page carries before its room state,
    // so searches cannot skip ahead on a rare first byte.
    page += "<div class=\"filler\" data-x=\"[1,2,3]\">占位内容 lorem ipsum dolor sit amet</div>\n"
            "<script>self.__pace_f.push([1,\"{\\\"stats\\\":{\\\"a\\\":1,\\\"b\\\":[\\\"x\\\"]}}\"])</script>\n";
  }
  page += "</div>";
  if (o.shape2026) {
    page += pushedState2026(room, o.roomId.empty() ? "123456789012" : o.roomId);
    page += "<div hidden id=\"S:0\"></div>" + o.bodyEnd + "</body></html>";
    return page;
  }
  page += "<script nonce=\"\">self.__pace_f.push([1,\"a:[\\\"$\\\",\\\"$L1\\\",null,";
  page += escapeForScript(state);
  page += "]\\n\"])</script><div hidden id=\"S:0\"></div>" + o.bodyEnd + "</body></html>";
  return page;
}

}  // namespace ombrix::test
