#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_douyin.h"

namespace ombrix::test {

// A streamer as Douyin's JSON doors tell of them.
struct DoorRoomOptions {
  std::string webRid;     // the number of the live-room link
  std::string nickname = "门主播";
  std::string secUid;     // the owner: the profile and reflow doors answer for it
  std::string uniqueId;   // the 抖音号 the profile names
  std::string roomId = "7500000000000000001";  // the broadcast's id_str
  int status = 2;         // 2 live, 4 not
  std::string hlsFullHd = "https://pull.example.test/stage/stream-9_or4.m3u8";
  std::string hlsHd = "https://pull.example.test/stage/stream-9_hd.m3u8";
  std::string flvFullHd = "https://pull.example.test/stage/stream-9_or4.flv";
  std::string flvHd = "https://pull.example.test/stage/stream-9_hd.flv";
};

// How a door refuses, the ways Douyin has.
enum class DoorRefusal {
  kNone,
  kEmptyBody,  // HTTP 200 with nothing
  kHtml,       // a page where JSON was expected
  kCaptcha,    // the slider-captcha page
  kEnded,      // status_code 30003
  kUnknown,    // status_code 4001038
  kBadParams,  // status_code 10011
  kNoCookie,   // status_code 10037 unless the cookie carries the ttwid the live page sets
  kNeedsSignature,  // an empty body unless the query carries a_bogus
};

// web/enter, the profile endpoint and reflow/info on a FakeDouyin, in the shapes of the
// real answers in tests/fixtures/douyin (the profile's from its documented members), and
// the live site's front page that sets the anonymous ttwid. Records the Cookie header of
// every request of these doors.
class DoorAnswers {
 public:
  static constexpr const char* kWebEnterPath = "/webcast/room/web/enter/";
  static constexpr const char* kProfilePath = "/aweme/v1/web/user/profile/other/";
  static constexpr const char* kReflowPath = "/webcast/room/reflow/info/";
  static constexpr const char* kTtwid = "fake-anonymous-ttwid";

  explicit DoorAnswers(FakeDouyin& fake);

  // The streamer's answers at every door (replaces one with the same webRid / secUid).
  void room(const DoorRoomOptions& options);
  // How a door (one of the paths above) refuses from now on.
  void refuse(const std::string& path, DoorRefusal refusal);

  // The Cookie headers the door at `path` got, in order ("" for none).
  [[nodiscard]] std::vector<std::string> cookies(const std::string& path) const;
  // The answer texts, for the readers' tests.
  [[nodiscard]] static std::string webEnterAnswer(const DoorRoomOptions& options);
  [[nodiscard]] static std::string profileAnswer(const DoorRoomOptions& options);
  [[nodiscard]] static std::string reflowAnswer(const DoorRoomOptions& options);

 private:
  void answer(const std::string& path, const httplib::Request& req, httplib::Response& res);

  FakeDouyin& fake_;
  mutable std::mutex mutex_;
  std::map<std::string, DoorRoomOptions> byWebRid_;
  std::map<std::string, DoorRoomOptions> bySecUid_;
  std::map<std::string, DoorRefusal> refusals_;
  std::map<std::string, std::vector<std::string>> cookies_;
};

}  // namespace ombrix::test
