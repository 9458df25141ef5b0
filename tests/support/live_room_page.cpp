#include "support/live_room_page.h"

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
  page += "</div><script nonce=\"\">self.__pace_f.push([1,\"a:[\\\"$\\\",\\\"$L1\\\",null,";
  page += escapeForScript(state);
  page += "]\\n\"])</script><div hidden id=\"S:0\"></div></body></html>";
  return page;
}

}  // namespace ombrix::test
