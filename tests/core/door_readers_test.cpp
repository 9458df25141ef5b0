// The readers of Douyin's JSON doors on the real answers (tests/fixtures/douyin) and on
// each way the doors refuse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/service/douyin/doors/profile.h"
#include "core/service/douyin/doors/reflow.h"
#include "core/service/douyin/doors/web_enter.h"
#include "core/service/douyin/stream_selection.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"

namespace ombrix {
namespace {

using douyin::DoorAnswer;
using nlohmann::json;
using Verdict = DoorAnswer::Verdict;

// json::parse throws on malformed text, so a damaged fixture fails the test at once instead of
// giving odd comparisons later.
json fixture(const std::string& name) { return json::parse(test::douyinFixture(name)); }

// Compares four qualities in both maps with the stream_url they were read from. That object must
// hold all eight addresses: operator[] on a const json does not allow a missing key.
void expectMaps(const douyin::StreamUrls& got, const json& streamUrl) {
  for (const char* key : {"FULL_HD1", "HD1", "SD1", "SD2"}) {
    SCOPED_TRACE(key);
    const douyin::QualityUrls& flv = got.FlvPullUrl;
    const douyin::QualityUrls& hls = got.HlsPullUrlMap;
    const std::string k = key;
    // Turns the JSON key into the struct member. The last branch takes whatever is not one of the
    // first three names, so a key added to the list above needs its own branch here.
    auto at = [&](const douyin::QualityUrls& q) {
      return k == "FULL_HD1" ? q.FULL_HD1 : k == "HD1" ? q.HD1 : k == "SD1" ? q.SD1 : q.SD2;
    };
    EXPECT_EQ(at(flv), streamUrl["flv_pull_url"][key].get<std::string>());
    EXPECT_EQ(at(hls), streamUrl["hls_pull_url_map"][key].get<std::string>());
  }
}

// Expected values are looked up in the fixture itself, so it can be replaced by another live
// answer of the same shape without editing the test.
TEST(WebEnterReader, ALiveRoomGivesItsNameRoomOwnerAndAddresses) {
  const json doc = fixture("web_enter_live.json");
  DoorAnswer a = douyin::readWebEnter(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  const json& room = doc["data"]["data"][0];
  EXPECT_TRUE(a.room.live);
  // The name comes from data.user, beside the list of rooms, while the room id, owner and
  // addresses come from the first entry of that list.
  EXPECT_EQ(a.room.name, doc["data"]["user"]["nickname"].get<std::string>());
  EXPECT_EQ(a.room.roomId, room["id_str"].get<std::string>());
  EXPECT_EQ(a.room.ownerSecUid, room["owner"]["sec_uid"].get<std::string>());
  expectMaps(a.room.streams, room["stream_url"]);

  // 录制质量 picks among them: 超清 is HD1 of both maps.
  douyin::StreamInfo hd = douyin::GetStreamUrl(douyin::roomInfoOf(a.room, "x"), "超清");
  EXPECT_TRUE(hd.IsLive);
  EXPECT_EQ(hd.RecordURL, room["stream_url"]["hls_pull_url_map"]["HD1"].get<std::string>());
  EXPECT_EQ(hd.FlvURL, room["stream_url"]["flv_pull_url"]["HD1"].get<std::string>());
}

// The same addresses are present twice in an answer: in the two maps and inside stream_data. With
// the maps gone the reader has to rebuild all four qualities from stream_data.
TEST(WebEnterReader, StreamDataAloneGivesTheSameAddressesAsTheMaps) {
  json doc = fixture("web_enter_live.json");
  json& stream = doc["data"]["data"][0]["stream_url"];
  // A copy, taken before the erasing: stream refers into doc, so after the next two lines the maps
  // would be gone from there.
  const json maps = stream;
  stream.erase("flv_pull_url");
  stream.erase("hls_pull_url_map");
  DoorAnswer a = douyin::readWebEnter(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  expectMaps(a.room.streams, maps);
  // 原画 is origin.
  douyin::StreamInfo origin = douyin::GetStreamUrl(douyin::roomInfoOf(a.room, "x"), "原画");
  // stream_data is a string that itself contains JSON, so it needs a second parse before origin
  // can be looked up.
  const json streamData = json::parse(maps["live_core_sdk_data"]["pull_data"]["stream_data"].get<std::string>());
  EXPECT_EQ(origin.RecordURL, streamData["data"]["origin"]["main"]["hls"].get<std::string>());
}

// A room that is not live is still a successful reading, verdict kRoom, so callers have to look at
// room.live and not at the verdict alone.
TEST(WebEnterReader, ARoomThatIsNotLiveGivesItsNameWithoutAddresses) {
  const json doc = fixture("web_enter_offline.json");
  DoorAnswer a = douyin::readWebEnter(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_FALSE(a.room.live);
  EXPECT_EQ(a.room.name, doc["data"]["user"]["nickname"].get<std::string>());
  // The id is taken from data.enter_room_id here, not from the room entry as in the live answer.
  EXPECT_EQ(a.room.roomId, doc["data"]["enter_room_id"].get<std::string>());
  EXPECT_FALSE(douyin::hasAnyAddress(a.room.streams));
  EXPECT_FALSE(douyin::GetStreamUrl(douyin::roomInfoOf(a.room, "x")).IsLive);
}

// The live fixture with one field changed: room_status says otherwise while the room's own status
// is left as it was. One of the two is not enough for live.
TEST(WebEnterReader, LiveNeedsBothStatuses) {
  json doc = fixture("web_enter_live.json");
  doc["data"]["room_status"] = 2;
  DoorAnswer a = douyin::readWebEnter(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom);
  EXPECT_FALSE(a.room.live);
  // Without the user, the owner names the room.
  doc = fixture("web_enter_live.json");
  // Without data.user the name falls back to the owner in the room entry, so the streamer does not
  // become nameless.
  doc["data"].erase("user");
  a = douyin::readWebEnter(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom);
  EXPECT_EQ(a.room.name, doc["data"]["data"][0]["owner"]["nickname"].get<std::string>());
}

// Having addresses proves nothing for reflow: an ended broadcast still lists them. The reader
// decides by status and drops the addresses when it is not live, so nobody starts recording from a
// dead link.
TEST(ReflowReader, AnEndedBroadcastIsNotLiveThoughItStillCarriesAddresses) {
  const json doc = fixture("reflow_info_ended.json");
  DoorAnswer a = douyin::readReflow(200, doc.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  const json& room = doc["data"]["room"];
  EXPECT_FALSE(a.room.live);
  EXPECT_EQ(a.room.name, room["owner"]["nickname"].get<std::string>());
  EXPECT_EQ(a.room.webRid, room["owner"]["web_rid"].get<std::string>());
  EXPECT_EQ(a.room.ownerSecUid, room["owner"]["sec_uid"].get<std::string>());
  EXPECT_EQ(a.room.roomId, room["id_str"].get<std::string>());
  EXPECT_FALSE(douyin::hasAnyAddress(a.room.streams));

  json live = doc;
  // The status is the one change, and now the same addresses are handed out. They are compared
  // with room, which still refers to the untouched doc.
  live["data"]["room"]["status"] = 2;
  a = douyin::readReflow(200, live.dump());
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_TRUE(a.room.live);
  expectMaps(a.room.streams, room["stream_url"]);
}

// The answer is built from the options rather than read from a fixture, so each field set here can
// be followed into the room it comes out in.
TEST(ProfileReader, TellsLiveWithTheRoomNumberAndTheDouyinId) {
  test::DoorRoomOptions o;
  o.webRid = "615189692839";
  o.secUid = "MS4wLjABAAAAprofile";
  o.uniqueId = "menzhubo";
  o.nickname = "档案主播";
  DoorAnswer a = douyin::readProfile(200, test::DoorAnswers::profileAnswer(o));
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_TRUE(a.room.live);
  EXPECT_EQ(a.room.webRid, o.webRid);
  EXPECT_EQ(a.room.roomId, o.roomId);
  EXPECT_EQ(a.room.uniqueId, o.uniqueId);
  EXPECT_EQ(a.room.name, o.nickname);

  // Offline keeps the name and the 抖音号: both are still worth having when there is nothing to
  // record.
  o.status = 4;
  a = douyin::readProfile(200, test::DoorAnswers::profileAnswer(o));
  ASSERT_EQ(a.verdict, Verdict::kRoom) << a.why;
  EXPECT_FALSE(a.room.live);
  EXPECT_EQ(a.room.name, o.nickname);
  EXPECT_EQ(a.room.uniqueId, o.uniqueId);
}

// Each door refusing each way.
struct Refusal {
  const char* what;
  int status;
  std::string body;
  Verdict webEnter;
  Verdict reflow;
  Verdict profile;
};

// A body with a status code and a data object that has no room in it. A reader that went by data
// alone would find it broken, so other verdicts in the table must come from the code.
std::string code(long long c) { return json{{"status_code", c}, {"data", {{"prompts", "x"}}}}.dump(); }

class DoorRefusals : public ::testing::TestWithParam<Refusal> {};

// The same status and body go through all three readers, which keeps their handling of common
// failures in step.
TEST_P(DoorRefusals, AreToldApart) {
  const Refusal& r = GetParam();
  SCOPED_TRACE(r.what);
  EXPECT_EQ(douyin::readWebEnter(r.status, r.body).verdict, r.webEnter);
  EXPECT_EQ(douyin::readReflow(r.status, r.body).verdict, r.reflow);
  EXPECT_EQ(douyin::readProfile(r.status, r.body).verdict, r.profile);
}

// This and the captcha page below are both HTML and both arrive with status 200, yet one is
// kRefused and the other kBlocked, so the readers must look into the page and not stop at finding
// markup.
const std::string kHtml = "<!DOCTYPE html><html><head><title>抖音</title></head><body><div></div></body></html>";
const std::string kCaptcha = "<html><head><title>验证码中间页</title></head><body></body></html>";

// Four groups: nothing or plain HTML in place of JSON is kRefused; a captcha, 403 or 444 is
// kBlocked; a 500, cut-off JSON, an unhandled code or data without the expected shape is kBroken;
// and two codes have verdicts of their own, kNotFound and kNeedsCookie. The 30003 row is the one
// where the readers differ: for web/enter it is a room.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorRefusals,
    ::testing::Values(
        Refusal{"empty body", 200, "", Verdict::kRefused, Verdict::kRefused, Verdict::kRefused},
        Refusal{"blank body", 200, " \n", Verdict::kRefused, Verdict::kRefused, Verdict::kRefused},
        Refusal{"html", 200, kHtml, Verdict::kRefused, Verdict::kRefused, Verdict::kRefused},
        Refusal{"captcha", 200, kCaptcha, Verdict::kBlocked, Verdict::kBlocked, Verdict::kBlocked},
        Refusal{"403", 403, "", Verdict::kBlocked, Verdict::kBlocked, Verdict::kBlocked},
        Refusal{"444", 444, "x", Verdict::kBlocked, Verdict::kBlocked, Verdict::kBlocked},
        Refusal{"500", 500, "oops", Verdict::kBroken, Verdict::kBroken, Verdict::kBroken},
        Refusal{"not json", 200, "{\"status_code\":", Verdict::kBroken, Verdict::kBroken, Verdict::kBroken},
        Refusal{"30003", 200, code(30003), Verdict::kRoom, Verdict::kBroken, Verdict::kBroken},
        Refusal{"4001038", 200, code(4001038), Verdict::kNotFound, Verdict::kNotFound, Verdict::kNotFound},
        Refusal{"10011", 200, code(10011), Verdict::kBroken, Verdict::kBroken, Verdict::kBroken},
        Refusal{"10037", 200, code(10037), Verdict::kNeedsCookie, Verdict::kNeedsCookie, Verdict::kNeedsCookie},
        Refusal{"no data", 200, json{{"status_code", 0}}.dump(), Verdict::kBroken, Verdict::kBroken,
                Verdict::kBroken},
        Refusal{"data of another shape", 200, json{{"status_code", 0}, {"data", {{"data", "x"}}}}.dump(),
                Verdict::kBroken, Verdict::kBroken, Verdict::kBroken}));

// The table checks the verdict alone. A kRoom without any room data must also come out as not
// live, or the caller would look for addresses that are not there.
TEST(WebEnterReader, AnEndedBroadcastIsARoomThatIsNotLive) {
  DoorAnswer a = douyin::readWebEnter(200, code(30003));
  EXPECT_EQ(a.verdict, Verdict::kRoom);
  EXPECT_FALSE(a.room.live);
}

}  // namespace
}  // namespace ombrix
