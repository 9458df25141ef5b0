#include "core/service/douyin/doors/feed_request.h"

#include <map>
#include <optional>

#include "core/http/request.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using Verdict = FeedPage::Verdict;

// A JSON answer: 20 rooms with their stream data are some hundred kilobytes.
constexpr std::size_t kMaxAnswer = std::size_t{4} << 20;

std::optional<scheduler::RequestBudget::Read> takeTurn(const FeedCall& call) {
  if (call.budget == nullptr) {
    if (call.cancel.isCancelled()) return std::nullopt;
    return scheduler::RequestBudget::Read();
  }
  scheduler::RequestBudget::Read read = call.budget->acquire(call.cancel);
  if (!read.held()) return std::nullopt;
  return read;
}

DoorResponse send(const std::string& method, const std::string& url, const std::string& body,
                  const std::string& referer, const FeedCall& call) {
  utils::Request request;
  request.Method = method;
  request.Url = url;
  std::map<std::string, std::string> headers = {{"User-Agent", kDoorUserAgent},
                                                {"Accept", "application/json, text/plain, */*"},
                                                {"Accept-Language", "zh-CN,zh;q=0.9"},
                                                {"Referer", referer}};
  if (!call.loginCookie.empty()) headers["Cookie"] = call.loginCookie;
  if (method == "POST") {
    headers["Content-Type"] = "application/x-www-form-urlencoded; charset=UTF-8";
    request.Body = body;
  }
  request.Headers = std::move(headers);
  http::Options options;
  options.timeout = std::chrono::seconds(20);
  options.maxBodyBytes = kMaxAnswer;
  options.cancelled = [cancel = call.cancel] { return cancel.isCancelled(); };
  utils::Response r = request.Send(options);
  return {r.StatusCode, std::move(r.Text), std::move(r.Error), r.Failure};
}

// One request within the budget, read by `read`; the budget hears the outcome before
// the turn is given back, so that a pause it starts holds the next request.
template <typename Ask>
FeedPage askPage(const FeedCall& call, FeedRound& round, Ask ask,
                 FeedPage (*read)(int, const std::string&, const http::Failure&)) {
  auto turn = takeTurn(call);
  if (!turn) return {};
  ++round.requests;
  DoorResponse response = ask();
  FeedPage page = read(response.status, response.body, response.failure);
  if (call.budget && !call.cancel.isCancelled()) {
    if (page.verdict == Verdict::kRead || page.verdict == Verdict::kLoggedOut) call.budget->reportGood();
    if (page.verdict == Verdict::kBlocked) call.budget->reportBlocked();
  }
  return page;
}

void append(FeedRound& round, FeedPage& page) {
  for (FeedEntry& e : page.entries) round.entries.push_back(std::move(e));
}

// Ends the round with `page`'s verdict when it is none that another form could mend.
bool ends(FeedRound& round, const FeedPage& page) {
  if (page.verdict == Verdict::kRead) return false;
  round.verdict = page.verdict;
  round.why = page.why;
  round.entries.clear();
  return true;
}

}  // namespace

bool FollowFeedReader::readGetForm(const FeedCall& call, FeedRound& round) {
  if (signed_ && now_() - signedSince_ >= kPlainRetry) signed_ = false;
  bool signedForm = signed_ && call.signedGet;
  const std::string referer = "https://" + currentHosts().live + "/";
  int offset = 0;
  for (int pageNo = 0; pageNo < kMaxPages; ++pageNo) {
    const std::string url = followFeedUrl(offset);
    FeedPage page = askPage(call, round, [&] {
      return signedForm ? call.signedGet(url, call.cancel) : send("GET", url, "", referer, call);
    }, &readFollowFeed);
    if (page.verdict == Verdict::kRefused && !signedForm && call.signedGet) {
      OLOG("🔏 关注直播列表的普通请求被拒绝（{}），改用页面内的签名请求", page.why);
      signedForm = true;
      signed_ = true;
      signedSince_ = now_();
      page = askPage(call, round, [&] { return call.signedGet(url, call.cancel); }, &readFollowFeed);
    }
    if (page.verdict == Verdict::kRefused || page.verdict == Verdict::kBroken) {
      // Nothing of this form is kept: the other form reads the round whole.
      round.why = page.why;
      round.entries.clear();
      return false;
    }
    if (ends(round, page)) return true;
    round.signedForm = signedForm;
    const bool more = page.hasMore && !page.entries.empty();
    offset += static_cast<int>(page.entries.size());
    append(round, page);
    if (!more) break;
  }
  round.verdict = Verdict::kRead;
  return true;
}

void FollowFeedReader::readFollowTopForm(const FeedCall& call, FeedRound& round) {
  const std::string referer = "https://" + currentHosts().main + "/";
  const std::string url = followTopUrl();
  std::string cursor;
  round.followTop = true;
  for (int pageNo = 0; pageNo < kMaxPages; ++pageNo) {
    FeedPage page = askPage(call, round, [&] { return send("POST", url, followTopBody(cursor), referer, call); },
                            &readFollowTop);
    if (ends(round, page)) return;
    // A cursor that does not move would read the same page again.
    const bool more = page.hasMore && !page.entries.empty() && !page.cursor.empty() && page.cursor != cursor;
    cursor = page.cursor;
    append(round, page);
    if (!more) break;
  }
  round.verdict = Verdict::kRead;
}

FeedRound FollowFeedReader::readRound(const FeedCall& call) {
  std::lock_guard lock(mutex_);
  FeedRound round;
  if (readGetForm(call, round)) return round;
  if (call.cancel.isCancelled()) return {};
  const std::string why = round.why;
  readFollowTopForm(call, round);
  if (round.verdict != Verdict::kRead && round.why.empty()) round.why = why;
  return round;
}

}  // namespace ombrix::douyin
