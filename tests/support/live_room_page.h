#pragma once

#include <string>

namespace ombrix::test {

// A live-room page in the shape Douyin's pages carry their room state: a script pushing
// an escaped JSON text that holds the room store.
struct LiveRoomPageOptions {
  bool commonShape = false;  // the state block starts with "common" instead of "state"
  int status = 2;            // 2 live, 4 ended
  std::string nickname = "测试主播";
  std::string hlsFullHd = "https://pull.example.test/stage/stream-1_or4.m3u8";
  std::string hlsHd = "https://pull.example.test/stage/stream-1_hd.m3u8";
  std::string flvFullHd = "https://pull.example.test/stage/stream-1_or4.flv";
  std::string flvHd = "https://pull.example.test/stage/stream-1_hd.flv";
  bool withCommerceGoods = true;  // the member the room store is cut at
  std::size_t paddingBytes = 0;   // filler markup before the state block
  std::string title = "直播间";
  std::string roomId;        // when set, the page links to its own live room, as real pages do
  bool namedTitle = true;    // the document title carries the nickname
  std::string ownerSecUid;   // when set, the owner's sec_uid (the user the room belongs to)
  // The shape of 2026: the state pushed over several self.__pace_f chunks under row ids
  // of several characters, with text rows between, an unrelated state in the first
  // chunk and the room state split over two pushes; streamStore.streamData is empty,
  // roomInfo has no anchor, the name stands only at room.owner.nickname, web_rid is the
  // roomId when set. commonShape and withCommerceGoods do not apply.
  bool shape2026 = false;
  // Markup added at the end of the body (a script of the page's own, such as its chat
  // client).
  std::string bodyEnd;
};

[[nodiscard]] std::string liveRoomPage(const LiveRoomPageOptions& options);

// The JS-string escaping the page uses for its embedded data.
[[nodiscard]] std::string escapeForScript(const std::string& json);

// A script that pushes `text` as data to the page's queue ("__pace_f", "__rsc_f"), written
// as the server writes it: self.<queue>.push([1,"<text as a JSON string>"]).
[[nodiscard]] std::string pushScript(const std::string& queue, const std::string& text);

// A text row of pushed data: "<id>:T<hex byte length>,<text>".
[[nodiscard]] std::string textRow(const std::string& id, const std::string& text);

}  // namespace ombrix::test
