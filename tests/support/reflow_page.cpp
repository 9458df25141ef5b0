/*
 * Builds a reflow page by nesting the room in props and the props in two element arrays, then
 * pushing the dumped tree as row "1". The escaping and the row format come from the helpers shared
 * with the live-room page.
 */
#include "support/reflow_page.h"

#include <nlohmann/json.hpp>

#include "support/live_room_page.h"

namespace ombrix::test {

std::string reflowPage(const ReflowPageOptions& o) {
  using nlohmann::ordered_json;
  // ordered_json keeps members in the order written here; plain json would sort them by name.
  ordered_json room = {
      {"idStr", "7480000000000000002"},
      {"status", o.status},
      {"title", o.title},
      {"owner", {{"idStr", "2002"}, {"nickname", o.nickname}}},
      {"streamUrl",
       {{"flvPullUrl", {{"FULL_HD1", o.flvFullHd}, {"HD1", o.flvHd}, {"SD1", ""}, {"SD2", ""}}},
        {"hlsPullUrl", o.hlsHd},
        {"hlsPullUrlMap", {{"FULL_HD1", o.hlsFullHd}, {"HD1", o.hlsHd}, {"SD1", ""}, {"SD2", ""}}}}}};
  ordered_json props = {{"room", room}, {"shareUser", {{"nickname", "转发的人"}}}};
  if (o.numericWebRid) {
    // Throws when webRid does not start with a number.
    props["webRid"] = std::stoull(o.webRid);
  } else {
    props["webRid"] = o.webRid;
  }
  ordered_json main = {{"className", "reflow"}, {"children", ordered_json::array({"$", "$L4", nullptr, props})}};
  const std::string tree = ordered_json::array({"$", "main", nullptr, main}).dump();

  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + o.title +
                     "</title></head><body><div id=\"app\"></div>\n"
                     "<script>(self.__rsc_f=self.__rsc_f||[]).push([0])</script>\n";
  page += pushScript("__rsc_f", "3:I[\"chunks/reflow.js\",[\"reflow\"],\"Reflow\"]\n");
  // Both rows share one push, so row "1" begins right where the text row's counted bytes end.
  page += pushScript("__rsc_f", textRow("5", "打开抖音看直播 {\"活动\":\"周末\"} \"分享\"\n") + "1:" + tree + "\n");
  page += "</body></html>";
  return page;
}

}  // namespace ombrix::test
