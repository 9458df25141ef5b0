#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_douyin.h"

namespace ombrix::test {

// A followed account as the follow feed lists it while it is live.
struct FeedAccount {
  std::string webRid;
  std::string roomId = "7600000000000000001";
  std::string ownerId = "100000001";
  std::string secUid;
  std::string nickname = "关注的主播";
  std::string uniqueId;  // the owner's display_id (抖音号); empty: not given
  int status = 2;
};

// The logged-in "following, now live" feed on a FakeDouyin, in both forms: GET
// webcast/web/feed/follow/ (on the live-room host and the main site) and POST
// webcast/feed/follow_top/ (main site), paged (count/offset, follow_session_id). Only a
// request whose cookie carries the login gets the list; any other gets status_code
// 20003. The stream data of its rooms is H.265, as the real feed's often is. Records
// the Cookie header of every request, by path.
class FollowFeedAnswers {
 public:
  static constexpr const char* kFeedPath = "/webcast/web/feed/follow/";
  static constexpr const char* kFollowTopPath = "/webcast/feed/follow_top/";
  static constexpr const char* kLogin = "sessionid=fake-login-session";

  enum class Mode {
    kAnswers,
    kNeedsSignature,  // the GET form answers an empty body unless its query carries a_bogus
    kFails,           // HTTP 500 with a page, in both forms
    kGetBroken,       // the GET form answers a shape nobody reads; follow_top answers
  };

  explicit FollowFeedAnswers(FakeDouyin& fake);

  // The accounts live now, in the feed's order (replaces the list).
  void live(std::vector<FeedAccount> accounts);
  void mode(Mode mode);
  // Accounts per page (the GET form's count is honoured up to this).
  void pageSize(int size);

  // The Cookie headers the path got, in order ("" for none).
  [[nodiscard]] std::vector<std::string> cookies(const std::string& path) const;
  [[nodiscard]] int requests(const std::string& path) const;

  // The answer texts, for the readers' tests: one page of either form.
  [[nodiscard]] static std::string feedAnswer(const std::vector<FeedAccount>& page, bool hasMore);
  [[nodiscard]] static std::string followTopAnswer(const std::vector<FeedAccount>& page, bool hasMore,
                                                   const std::string& nextCursor, int total);

 private:
  void answer(const std::string& path, const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::vector<FeedAccount> accounts_;
  Mode mode_ = Mode::kAnswers;
  int pageSize_ = 20;
  std::map<std::string, std::vector<std::string>> cookies_;
};

}  // namespace ombrix::test
