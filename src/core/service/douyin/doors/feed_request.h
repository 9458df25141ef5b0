#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/douyin/doors/doors.h"
#include "core/service/douyin/doors/follow_feed.h"
#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix::douyin {

// How one round of the follow feed is asked.
struct FeedCall {
  // Grants every request and hears what the answers were; null: no budget.
  scheduler::RequestBudget* budget = nullptr;
  utils::CancelToken cancel;
  // The configured douyin_cookie, login and all: the feed is the one read that carries it.
  std::string loginCookie;
  // The GET made by the fetch() of a live-room page that holds the login, so that
  // Douyin's script signs it; null: none.
  SignedGet signedGet;
};

// One whole round of the feed: every page while it has more.
struct FeedRound {
  FeedPage::Verdict verdict = FeedPage::Verdict::kNoAnswer;  // kRead: every page read
  std::vector<FeedEntry> entries;
  int requests = 0;
  bool signedForm = false;  // the GET went through the signed form
  bool followTop = false;   // read through the follow_top form
  std::string why;          // for the log, when not read
};

// Reads the follow feed page by page (20 accounts a page, at most kMaxPages), each
// request within the budget: the GET form first, its signed form when the plain one is
// refused (kept to, the plain one tried again every hour), and the follow_top form when
// the GET gives nothing we read. Any thread; one round at a time.
class FollowFeedReader {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr int kMaxPages = 25;
  static constexpr std::chrono::hours kPlainRetry{1};

  explicit FollowFeedReader(Now now = Clock::now) : now_(std::move(now)) {}

  [[nodiscard]] FeedRound readRound(const FeedCall& call);

 private:
  // The GET form's pages; false when the form gave nothing we read (the round may go
  // on in the other form).
  [[nodiscard]] bool readGetForm(const FeedCall& call, FeedRound& round);
  void readFollowTopForm(const FeedCall& call, FeedRound& round);

  Now now_;
  std::mutex mutex_;  // one round at a time; guards what follows
  bool signed_ = false;
  Clock::time_point signedSince_{};
};

}  // namespace ombrix::douyin
