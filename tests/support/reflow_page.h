#pragma once

#include <string>

namespace ombrix::test {

// A reflow page, where share links land: the room pushed with self.__rsc_f as rows of
// server-rendered props in camelCase (webRid, streamUrl.flvPullUrl, hlsPullUrlMap), with a
// text row and a sharer's nickname beside the room's owner.
struct ReflowPageOptions {
  std::string webRid = "7301234567";
  bool numericWebRid = false;  // the number written as a JSON number, not as text
  int status = 2;              // 2 live, 4 ended
  std::string nickname = "分享主播";
  std::string title = "分享的直播间";
  std::string hlsFullHd = "https://pull.example.test/reflow/stream-2_or4.m3u8";
  std::string hlsHd = "https://pull.example.test/reflow/stream-2_hd.m3u8";
  std::string flvFullHd = "https://pull.example.test/reflow/stream-2_or4.flv";
  std::string flvHd = "https://pull.example.test/reflow/stream-2_hd.flv";
};

[[nodiscard]] std::string reflowPage(const ReflowPageOptions& options);

}  // namespace ombrix::test
