/*
 * Checks the path from a live room page's HTML to the addresses that get recorded. The first tests
 * cut the state text out of the page, unescape it, find the room store in it and read the anchor's
 * name and the room's data from that store. The parameterised suite starts from a room filled in
 * by hand, so a fault in page reading can't disturb the quality choice it checks. The last test
 * pins the quality names to the positions that choice counts from.
 */
#include <gtest/gtest.h>

#include "core/service/douyin/room_state.h"
#include "core/service/douyin/stream_selection.h"
#include "browser/browser_test_support.h"
#include "support/live_room_page.h"

namespace ombrix::douyin {
namespace {

// Runs the page steps in the order they depend on each other. The name is searched in the store
// text before repairRoomStore, and put into info after decoding, so it survives even when the
// decoding yields nothing. A page without a store returns an empty info and leaves nameOut
// untouched.
DouyinRoomInfo extract(const std::string& page, std::string* nameOut = nullptr) {
  StateText state = findStateText(page);
  std::string unescaped = unescapeStateText(state.text);
  auto store = findRoomStore(unescaped);
  if (!store) return {};
  auto name = findAnchorName(*store);
  if (nameOut) *nameOut = name.name;
  DouyinRoomInfo info = decodeRoomInfo(repairRoomStore(*store));
  info.AnchorName = name.name;
  return info;
}

TEST(RoomState, StateShapeGivesNameStatusAndAddresses) {
  test::LiveRoomPageOptions o;
  o.nickname = "小明&小红";
  std::string page = test::liveRoomPage(o);
  StateText state = findStateText(page);
  EXPECT_TRUE(state.fromFirstPattern);
  DouyinRoomInfo info = extract(page);
  EXPECT_EQ(info.AnchorName, "小明&小红");
  EXPECT_EQ(info.RoomInfo.Room.Status, 2);
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.HlsPullUrlMap.FULL_HD1, o.hlsFullHd);
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.FlvPullUrl.HD1, o.flvHd);
  EXPECT_EQ(info.RoomInfo.Room.Title, "直播间");
}

TEST(RoomState, CommonShapeIsReadThroughTheSecondPattern) {
  test::LiveRoomPageOptions o;
  o.commonShape = true;
  std::string page = test::liveRoomPage(o);
  StateText state = findStateText(page);
  ASSERT_FALSE(state.text.empty());
  // The pattern flag is checked as well as the name, since a right name alone would not show which
  // pattern found the text.
  EXPECT_FALSE(state.fromFirstPattern);
  EXPECT_EQ(extract(page).AnchorName, o.nickname);
}

TEST(RoomState, PageWithoutStateBlockGivesNothing) {
  EXPECT_TRUE(findStateText("<html><body>no state</body></html>").text.empty());
  // A state that unescapes cleanly but holds no room store must give an empty optional, which is
  // the case extract returns early on.
  EXPECT_FALSE(findRoomStore(unescapeStateText(R"({\"state\":{}})")).has_value());
}

TEST(RoomState, UnescapeRemovesBackslashesThenAmpersandEscapes) {
  // The raw string keeps its backslashes, so the ampersand escape comes once behind one backslash
  // and once behind two. Both must end as a plain &, and the escaped slash as /.
  EXPECT_EQ(unescapeStateText(R"({\"a\":\"x\u0026y\\u0026z\/\"})"), R"({"a":"x&y&z/"})");
}

TEST(RoomState, EmptyLeftmostNicknamePassesOnToTheNextPattern) {
  // The nickname pattern does match here, but captures nothing. An empty capture must count as no
  // match, so the search goes on to anchorName and reports that pattern with Bob.
  auto m = findAnchorName(R"({"owner":{"nickname":"","id":1},"anchorName":"Bob"})");
  EXPECT_EQ(m.name, "Bob");
  EXPECT_EQ(m.pattern, R"re("anchorName":"(.*?)")re");
  auto first = findAnchorName(R"({"owner":{"nickname":"Ann","avatar_thumb":{}}})");
  EXPECT_EQ(first.name, "Ann");
  EXPECT_EQ(first.pattern, R"re("nickname":"(.*?)")re");
}

// Without the commerce goods part the repaired store does not decode, so Status stays 0 and the
// addresses stay empty. The name still arrives, because it is read from the text and not from the
// decoded data.
TEST(RoomState, RoomStoreWithoutCutPointDecodesToNothing) {
  test::LiveRoomPageOptions o;
  o.withCommerceGoods = false;
  DouyinRoomInfo info = extract(test::liveRoomPage(o));
  EXPECT_EQ(info.AnchorName, o.nickname);
  EXPECT_EQ(info.RoomInfo.Room.Status, 0);
  EXPECT_TRUE(info.RoomInfo.Room.StreamUrl.HlsPullUrlMap.FULL_HD1.empty());
}

// A member of the wrong type is skipped on its own: Status as text stays 0 and Title as a number
// stays empty, while status_str and the address beside them are still read.
TEST(RoomState, DecodingMatchesNamesRegardlessOfCaseAndSkipsMismatchedTypes) {
  DouyinRoomInfo info = decodeRoomInfo(
      R"({"ROOMINFO":{"Room":{"STATUS":"2","Title":5,"stream_url":{"HLS_PULL_URL_MAP":{"full_hd1":"u"}},"status_str":"x"}},"store":[1]})");
  EXPECT_EQ(info.RoomInfo.Room.Status, 0);  // text where a number belongs
  EXPECT_EQ(info.RoomInfo.Room.Title, "");
  EXPECT_EQ(info.RoomInfo.Room.StatusStr, "x");
  EXPECT_EQ(info.RoomInfo.Room.StreamUrl.HlsPullUrlMap.FULL_HD1, "u");
  EXPECT_EQ(info.Store, nlohmann::json::array({1}));
}

// One room and the choice expected from it. hls and flv list their addresses by quality position,
// 0 being the best and 3 the lowest.
struct SelectionCase {
  const char* name;
  const char* quality;  // the recordQuality setting
  int status;
  QualityUrls hls;
  QualityUrls flv;
  bool live;
  const char* m3u8;
  const char* flvUrl;
  bool fellBack;  // one fallback line logged
};
// A failing case names itself instead of a byte dump.
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class StreamSelection : public ::testing::TestWithParam<SelectionCase> {};

// Each map is searched by itself, so the two addresses may come from different qualities.
TEST_P(StreamSelection, TakesTheChosenQualityElseTheNearestBelowElseTheBestAbove) {
  const auto& c = GetParam();
  test::LogCapture log;
  DouyinRoomInfo room;
  room.AnchorName = "主播";
  room.RoomInfo.Room.Status = c.status;
  room.RoomInfo.Room.StreamUrl.HlsPullUrlMap = c.hls;
  room.RoomInfo.Room.StreamUrl.FlvPullUrl = c.flv;
  StreamInfo s = GetStreamUrl(room, c.quality);
  EXPECT_EQ(s.AnchorName, "主播");
  EXPECT_EQ(s.IsLive, c.live);
  EXPECT_EQ(s.M3u8URL, c.m3u8);
  EXPECT_EQ(s.FlvURL, c.flvUrl);
  EXPECT_EQ(s.RecordURL, s.M3u8URL);
  // Even when both maps fall back only one line is expected. The second check makes sure that
  // nothing else was logged either.
  EXPECT_EQ(log.count("⚠️ 录制质量 "), c.fellBack ? 1 : 0);
  EXPECT_EQ(log.lines().size(), c.fellBack ? 1u : 0u);
}

// An address names its map and position, so h2 in an expectation means position 2 of the HLS map.
const QualityUrls kAllHls{"h0", "h1", "h2", "h3"};
const QualityUrls kAllFlv{"f0", "f1", "f2", "f3"};

// Below means a higher position. NearestBelowFirst wants position 1: HLS has it empty and takes
// h2, FLV has 1 and 2 empty and takes f3, though both hold a better address at 0.
// BestAboveWhenNoneBelow wants 3 and finds nothing lower, so it starts from the top and takes h1,
// not the nearer h2. Ended has addresses but status 4, so none are given. LiveWithoutAddresses
// stays live and still logs its line.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamSelection,
    ::testing::Values(
        SelectionCase{"Ended", "原画", 4, {"h0", "h1", "", ""}, {"f0", "", "", ""}, false, "", "", false},
        SelectionCase{"Original", "原画", 2, kAllHls, kAllFlv, true, "h0", "f0", false},
        SelectionCase{"BluRayIsFullHd", "蓝光", 2, kAllHls, kAllFlv, true, "h0", "f0", false},
        SelectionCase{"SuperIsHd", "超清", 2, kAllHls, kAllFlv, true, "h1", "f1", false},
        SelectionCase{"HighIsSd1", "高清", 2, kAllHls, kAllFlv, true, "h2", "f2", false},
        SelectionCase{"StandardIsSd2", "标清", 2, kAllHls, kAllFlv, true, "h3", "f3", false},
        SelectionCase{"UnknownNameIsOriginal", "", 2, kAllHls, kAllFlv, true, "h0", "f0", false},
        SelectionCase{"NearestBelowFirst", "超清", 2, {"h0", "", "h2", "h3"}, {"f0", "", "", "f3"}, true, "h2",
                      "f3", true},
        SelectionCase{"BestAboveWhenNoneBelow", "标清", 2, {"", "h1", "h2", ""}, {"f0", "f1", "", ""}, true,
                      "h1", "f0", true},
        SelectionCase{"OriginalFallsToHd", "原画", 2, {"", "h1", "h2", ""}, {"", "f1", "", ""}, true, "h1", "f1",
                      true},
        SelectionCase{"OnlyOneMapFallsBack", "高清", 2, {"", "", "h2", ""}, {"", "f1", "", "f3"}, true, "h2",
                      "f3", true},
        SelectionCase{"LiveWithoutAddresses", "超清", 2, {}, {}, true, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// 原画 and 蓝光 share position 0, so both ask for the same address.
TEST(QualityTable, NamesMapToPositions) {
  EXPECT_EQ(qualityPosition("原画"), 0);
  EXPECT_EQ(qualityPosition("蓝光"), 0);
  EXPECT_EQ(qualityPosition("超清"), 1);
  EXPECT_EQ(qualityPosition("高清"), 2);
  EXPECT_EQ(qualityPosition("标清"), 3);
}

}  // namespace
}  // namespace ombrix::douyin
