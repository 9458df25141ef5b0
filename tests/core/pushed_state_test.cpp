// Room state read from the data a page pushes to its scripts, in the shapes the room-state
// patterns miss.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/service/douyin/pushed_chunks.h"
#include "core/service/douyin/pushed_state.h"
#include "core/service/douyin/room_state.h"
#include "core/utils/json_span.h"
#include "support/live_room_page.h"
#include "support/reflow_page.h"

namespace ombrix::douyin {
namespace {

using nlohmann::ordered_json;

// A page whose only data are these pushes to self.__pace_f.
std::string pacePage(std::initializer_list<std::string> texts) {
  std::string page = "<html><body>";
  for (const std::string& text : texts) page += test::pushScript("__pace_f", text);
  return page + "</body></html>";
}

// A state row with `room` under roomStore.roomInfo, `roomInfo` adding members beside it.
std::string stateRow(const std::string& id, ordered_json room, ordered_json roomInfo = ordered_json::object()) {
  // Members given in roomInfo come before the room in the text, because ordered_json keeps
  // insertion order.
  roomInfo["room"] = std::move(room);
  ordered_json state = {{"state", {{"roomStore", {{"roomInfo", roomInfo}}}, {"streamStore", {{"streamData", ordered_json::object()}}}}}};
  // The explicit array call fixes the row as a JSON array whose last element is the state, giving
  // 1c:["$","$L1",null,{"state":...}] for id 1c. The newline ends the row, so rows can be joined
  // by plain concatenation.
  return id + ":" + ordered_json::array({"$", "$L1", nullptr, state}).dump() + "\n";
}

// A room as it appears in the pushed JSON, with one HLS and one FLV address. The cases compare
// these same addresses, so a change here has to be made in their expected values too. An empty
// owner gives a room that names nobody.
ordered_json liveRoom(const std::string& title, const std::string& owner) {
  return {{"status", 2},
          {"title", title},
          {"owner", {{"nickname", owner}}},
          {"stream_url", {{"hls_pull_url_map", {{"FULL_HD1", "https://pull.example.test/h.m3u8"}}},
                          {"flv_pull_url", {{"HD1", "https://pull.example.test/f.flv"}}}}}};
}

// One page and what must be read from it. An empty webRid is still compared, and means the page
// gives no number; an empty title skips its check.
struct ShapeCase {
  const char* name;
  std::string page;
  std::string anchor;
  int status;
  std::string title;  // empty: not checked
  std::string hls;    // HlsPullUrlMap.FULL_HD1
  std::string flv;    // FlvPullUrl.HD1
  std::string webRid;
  std::string queue;
};
// A failing case names itself instead of a page dump.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class PushedShapes : public ::testing::TestWithParam<ShapeCase> {};

// Calls readPushedRoom directly, so the cases cover the reading of pushes without the pattern
// route or the fallback's address and known name.
TEST_P(PushedShapes, GiveTheRoomTheNameAndTheAddresses) {
  const ShapeCase& c = GetParam();
  auto pushed = readPushedRoom(c.page);
  // The optional is dereferenced next, so a page without a room has to stop the test here.
  ASSERT_TRUE(pushed.has_value());
  const DouyinRoomInfo& info = pushed->info;
  EXPECT_EQ(info.AnchorName, c.anchor);
  EXPECT_EQ(info.RoomInfo.Room.Status, c.status);
  if (!c.title.empty()) {
    EXPECT_EQ(info.RoomInfo.Room.Title, c.title);
  }
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.HlsPullUrlMap.FULL_HD1, c.hls);
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.FlvPullUrl.HD1, c.flv);
  EXPECT_EQ(info.RoomInfo.WebRid, c.webRid);
  // Names the push queue the room came from: __pace_f for the live room pages, __rsc_f for the
  // reflow pages.
  EXPECT_EQ(pushed->queue, c.queue);
}

// The cases using this page expect its roomId, 7301234567, back as the WebRid.
test::LiveRoomPageOptions shape2026(const std::string& nickname, const std::string& title) {
  test::LiveRoomPageOptions o;
  o.shape2026 = true;
  o.nickname = nickname;
  o.title = title;
  o.roomId = "7301234567";
  return o;
}

// Changes just the web number options; nickname, title and addresses stay at their defaults, which
// is why the cases built on it still compare with kReflow.
test::ReflowPageOptions numericReflow() {
  test::ReflowPageOptions o;
  o.numericWebRid = true;
  o.webRid = "7309999999";
  return o;
}

// Default options serve both to build pages and as the expected values, so the cases follow a
// changed default by themselves.
const test::LiveRoomPageOptions kDefaults;
const test::ReflowPageOptions kReflow;

// The text row in StateInTheThirdChunkAfterATextRow holds a decoy room with status 4; a reader
// that searched the raw text would report 4 instead of the real row's 2.
// BracesAndEscapedQuotesInStrings puts brackets and quotes inside the names, so counting brackets
// without tracking strings would end the room too early. AnchorNamedBesideTheRoomWins gives both
// an owner and an anchor, and the anchor must be chosen. The case names become test names, so they
// have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushedShapes,
    ::testing::Values(
        ShapeCase{"Shape2026", test::liveRoomPage(shape2026("新版主播", "直播间")), "新版主播", 2, "直播间",
                  kDefaults.hlsFullHd, kDefaults.flvHd, "7301234567", "__pace_f"},
        ShapeCase{"BracesAndEscapedQuotesInStrings",
                  test::liveRoomPage(shape2026(R"(A"}{B\)", R"(周末{"专场"}]) ]\n"]))")), R"(A"}{B\)", 2,
                  R"(周末{"专场"}]) ]\n"]))", kDefaults.hlsFullHd, kDefaults.flvHd, "7301234567", "__pace_f"},
        ShapeCase{"StateInTheThirdChunkAfterATextRow",
                  pacePage({"0:[\"$\",\"html\",null,{}]\n", test::textRow("1a", "{\"roomStore\":{\"roomInfo\":{\"room\":{\"status\":4}}}}\n}"),
                            stateRow("1c", liveRoom("三号", "第三块"), {{"web_rid", "730000000003"}})}),
                  "第三块", 2, "三号", "https://pull.example.test/h.m3u8", "https://pull.example.test/f.flv",
                  "730000000003", "__pace_f"},
        ShapeCase{"RowRunningOverSeveralPushes",
                  [] {
                    // The first cut, at byte 20, falls just after the brace that opens the state
                    // object, and the second, at byte 60, between the key "room" and its colon. No
                    // single push therefore holds a readable row, and the pieces must be joined
                    // before rows are split. Both cuts lie before the Chinese text, so no
                    // character is broken in two.
                    std::string row = stateRow("2f", liveRoom("分块", "跨块主播"));
                    return pacePage({row.substr(0, 20), row.substr(20, 40), row.substr(60)});
                  }(),
                  "跨块主播", 2, "分块", "https://pull.example.test/h.m3u8", "https://pull.example.test/f.flv", "",
                  "__pace_f"},
        ShapeCase{"AnchorNamedBesideTheRoomWins",
                  pacePage({stateRow("1c", liveRoom("t", "房主"), {{"anchor", {{"nickname", "主播本人"}}}})}),
                  "主播本人", 2, "t", "https://pull.example.test/h.m3u8", "https://pull.example.test/f.flv", "",
                  "__pace_f"},
        ShapeCase{"FirstShapeReadsAsThePatternsReadIt", test::liveRoomPage(kDefaults), kDefaults.nickname, 2,
                  kDefaults.title, kDefaults.hlsFullHd, kDefaults.flvHd, "123456789012", "__pace_f"},
        ShapeCase{"ReflowPage", test::reflowPage(kReflow), kReflow.nickname, 2, kReflow.title, kReflow.hlsFullHd,
                  kReflow.flvHd, kReflow.webRid, "__rsc_f"},
        ShapeCase{"ReflowPageWithANumericWebRid", test::reflowPage(numericReflow()), kReflow.nickname, 2,
                  kReflow.title, kReflow.hlsFullHd, kReflow.flvHd, "7309999999", "__rsc_f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushedState, TheOldPatternsMissThe2026AndReflowShapes) {
  // What makes the fallback needed: the first state block is not the room's, and a
  // reflow page has none.
  for (const std::string& page : {test::liveRoomPage(shape2026("x", "y")), test::reflowPage(kReflow)}) {
    // The pattern route in order: find the state text, undo its escapes, then look for the room
    // store in the result.
    std::string unescaped = unescapeStateText(findStateText(page).text);
    EXPECT_FALSE(findRoomStore(unescaped).has_value());
  }
}

TEST(PushedState, PagesWithoutAPushedRoomGiveNothing) {
  const std::string whole = test::liveRoomPage(shape2026("主播", "t"));
  // The page holds its JSON inside a script string, so the key's quotes are preceded by
  // backslashes and the search text must be spelt that way. If it were not found, substr would
  // return the whole page, which does have a room.
  const std::string cut = whole.substr(0, whole.find("\\\"stream_url\\\""));  // the room's end never comes
  // Besides a page without pushes, these are a "room" that is a string and not an object, a
  // complete state row that is merely the content of a text row, a room cut off before its end,
  // and a push whose string never closes. Both the reader and the fallback must return nothing for
  // them.
  for (const std::string& page : {std::string("<html><body>no data</body></html>"),
                                  pacePage({"0:[\"$\",\"div\",null,{\"room\":\"lobby\"}]\n"}),
                                  pacePage({test::textRow("1", stateRow("2", liveRoom("t", "文本里")))}), cut,
                                  std::string("self.__pace_f.push([1,\"unterminated")}) {
    EXPECT_FALSE(readPushedRoom(page).has_value()) << page.substr(0, 200);
    EXPECT_FALSE(pushedRoomFallback(page, "https://live.douyin.com/1").has_value());
  }
}

TEST(PushedState, FallbackSetsTheAddressAndKeepsAKnownNameWhenThePushNamesNobody) {
  // The empty owner leaves the page without a name, so the one passed as the third argument is
  // used.
  std::string page = pacePage({stateRow("1c", liveRoom("t", ""))});
  auto info = pushedRoomFallback(page, "https://live.douyin.com/7301234567", "已知名字");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->AnchorName, "已知名字");
  EXPECT_EQ(info->RealURL, "https://live.douyin.com/7301234567");
  EXPECT_EQ(info->RoomInfo.Room.Status, 2);
  EXPECT_TRUE(hasRoomData(*info));
  EXPECT_FALSE(hasRoomData(DouyinRoomInfo{}));
}

TEST(PushedState, WebRidOfReflowPages) {
  EXPECT_EQ(pushedWebRid(test::reflowPage(kReflow)), kReflow.webRid);
  EXPECT_EQ(pushedWebRid(test::reflowPage(numericReflow())), "7309999999");
  // No room, only the number.
  EXPECT_EQ(pushedWebRid(test::pushScript("__rsc_f", "1:{\"share\":{\"webRid\":\"7301112223\"}}\n")), "7301112223");
  // A value with a letter in it is refused whole; the leading 73 is not taken as a number.
  EXPECT_EQ(pushedWebRid(test::pushScript("__rsc_f", "1:{\"webRid\":\"73x1\"}\n")), "");
  EXPECT_EQ(pushedWebRid("<html>\"webRid\":\"7301112223\"</html>"), "");  // not pushed: the patterns' part
}

TEST(PushedChunks, RowsWithIdsOfAnyLengthAndTextRows) {
  // Six candidates give five rows. The text row's content contains a newline and a line shaped
  // like a row, yet must come back as one payload, while "not a row" is dropped without disturbing
  // what follows. The last row has no closing newline and still counts.
  const std::string text = "0:[1]\n1c:{\"a\":\"}\"}\n" + test::textRow("2f", "x\ny:[2]\n") + "abc:[3]\nnot a row\n3:[4]";
  std::vector<PushedRow> rows = pushedRows(text);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].id, "0");
  EXPECT_EQ(rows[1].id, "1c");
  EXPECT_EQ(rows[1].payload, "{\"a\":\"}\"}");
  EXPECT_TRUE(rows[2].isText);
  EXPECT_EQ(rows[2].payload, "x\ny:[2]\n");
  EXPECT_EQ(rows[3].id, "abc");
  EXPECT_EQ(rows[4].payload, "[4]");

  // Only data pushes [1, text] of the named queue count, in page order.
  std::string page = "self.__pace_f.push([0]);" + test::pushScript("__pace_f", "a") + test::pushScript("__rsc_f", "b") +
                     "self.__pace_f.push([3,\"QUJD\"]);self.__pace_f.push( [1, \"c\\u0026\\\"\"] )";
  // Of the pushes to this queue, [0] and [3,...] are skipped, leaving "a" and the last one. Its
  // spaces inside the call are accepted, and its escapes decode to c&", so the joined text is
  // ac&".
  EXPECT_EQ(pushedText(page, kPaceQueue), "ac&\"");
  EXPECT_EQ(pushedText(page, kRscQueue), "b");
}

TEST(JsonSpan, EndsAtTheMatchingBracketOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t open;
    std::optional<std::string> span;
  };
  // The number is the index of the opening bracket, so the first case starts past the x and leaves
  // out the extra closing brace. In the "back" case the text has two backslashes before the quote:
  // the first escapes the second, so the quote does close the string. Looking at just the
  // preceding character would get this wrong. A bracket that is never closed, a start that is not
  // a bracket and an index past the end all give nothing.
  const Case cases[] = {
      {R"(x{"a":{"b":[1,2]}},"c":3)", 1, R"({"a":{"b":[1,2]}})"},
      {R"({"s":"}{]\"}"} tail)", 0, R"({"s":"}{]\"}"})"},
      {R"({"s":"back\\"}, more)", 0, R"({"s":"back\\"})"},
      {R"([{"a":"]"}])", 0, R"([{"a":"]"}])"},
      {R"({"open":{"never":"closed"})", 0, std::nullopt},
      {R"({"s":"unterminated})", 0, std::nullopt},
      {R"("not an opener")", 0, std::nullopt},
      {"{}", 5, std::nullopt},
  };
  for (const Case& c : cases) {
    auto span = utils::jsonSpanAt(c.text, c.open);
    // Copying the span into a string gives both sides the same type, so a missing span equals
    // nullopt alone.
    EXPECT_EQ(span ? std::optional<std::string>(std::string(*span)) : std::nullopt, c.span) << c.text;
  }
}

}  // namespace
}  // namespace ombrix::douyin
