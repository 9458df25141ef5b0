/*
 * Turns a replaceable list of accounts into paged JSON answers on routes of a fake site. The
 * constructor sends both request forms to one private handler, which notes the cookie, copies the
 * current settings, goes through the ways to refuse and then cuts one page. Settings may change
 * while requests are being answered, so the handler and the setters share them only under the
 * mutex. Both forms wrap the same room object and differ in the envelope and in how a client asks
 * for the next page.
 */
#include "support/follow_feed_answers.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrix::test {

namespace {

using nlohmann::json;

const char* kJson = "application/json; charset=utf-8";

json roomOf(const FeedAccount& a) {
  // H.265 addresses: a recorder that took them would record what many players cannot show.
  const std::string base = "https://pull-feed.example.test/stage/stream-" + a.roomId;
  json owner = {{"id_str", a.ownerId}, {"sec_uid", a.secUid}, {"nickname", a.nickname}};
  // The key is left out rather than sent empty, so a reader meets a missing member here.
  if (!a.uniqueId.empty()) owner["display_id"] = a.uniqueId;
  return {{"id_str", a.roomId},
          {"status", a.status},
          {"title", a.nickname + "的直播间"},
          {"owner", owner},
          {"stream_url",
           {{"flv_pull_url", {{"FULL_HD1", base + "_or4.flv?codec=h265"}}},
            {"hls_pull_url", base + "_or4.m3u8?codec=h265"},
            {"hls_pull_url_map", {{"FULL_HD1", base + "_or4.m3u8?codec=h265"}}}}}};
}

// The ";" added after the header lets the login match as the last cookie too, and keeps a longer
// value such as "sessionid=fake-login-session2" from passing.
bool loggedIn(const httplib::Request& req) {
  return (";" + req.get_header_value("Cookie") + ";").find(std::string(FollowFeedAnswers::kLogin) + ";") !=
             std::string::npos ||
         (" " + req.get_header_value("Cookie") + ";").find(std::string(" ") + FollowFeedAnswers::kLogin + ";") !=
             std::string::npos;
}

// Digits only, six at most, so std::stoi can neither throw nor overflow: "20" gives 20, while "",
// "-1" and "1234567" give the fallback.
int number(const std::string& text, int fallback) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::stoi(text);
}

// follow_session_id of the form "s<offset>".
int offsetOfCursor(const std::string& cursor) {
  // "s20" gives 20; an empty cursor, as on a first request, starts at 0.
  return cursor.size() > 1 && cursor[0] == 's' ? number(cursor.substr(1), 0) : 0;
}

// Compares the key only where a pair starts, so a name that merely ends the same is not taken. In
// "count=20&follow_session_id=s20" the first pair ends at 8, the search goes on at 9 and returns
// "s20". The value comes back as sent, without percent-decoding.
std::string formValue(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while (at <= body.size()) {
    std::size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    if (body.compare(at, key.size(), key) == 0) return body.substr(at + key.size(), end - at - key.size());
    // After the last pair this is one past the size, which ends the loop.
    at = end + 1;
  }
  return {};
}

}  // namespace

// The handlers hold `this`, so the object must stay alive for as long as the fake can answer these
// routes.
FollowFeedAnswers::FollowFeedAnswers(FakeDouyin& fake) {
  for (const char* host : {"live.douyin.com", "www.douyin.com"}) {
    fake.route(host, kFeedPath, [this](const httplib::Request& req, httplib::Response& res) {
      answer(kFeedPath, req, res);
    });
  }
  fake.route("www.douyin.com", kFollowTopPath, [this](const httplib::Request& req, httplib::Response& res) {
    answer(kFollowTopPath, req, res);
  });
}

void FollowFeedAnswers::live(std::vector<FeedAccount> accounts) {
  std::lock_guard lock(mutex_);
  accounts_ = std::move(accounts);
}

void FollowFeedAnswers::mode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

void FollowFeedAnswers::pageSize(int size) {
  std::lock_guard lock(mutex_);
  // With a size of 0 the cursor would stay where it is while more pages are promised, and a client
  // would ask forever.
  pageSize_ = std::max(1, size);
}

std::vector<std::string> FollowFeedAnswers::cookies(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = cookies_.find(path);
  return it == cookies_.end() ? std::vector<std::string>{} : it->second;
}

// Takes no lock itself: cookies() locks the same mutex, which is not recursive. Refused requests
// count too, since each one leaves an entry, empty or not.
int FollowFeedAnswers::requests(const std::string& path) const { return static_cast<int>(cookies(path).size()); }

// Here the list and has_more sit together under "data"; the fixed "now" makes the text depend on
// the arguments alone.
std::string FollowFeedAnswers::feedAnswer(const std::vector<FeedAccount>& page, bool hasMore) {
  json list = json::array();
  for (const FeedAccount& a : page) {
    list.push_back({{"web_rid", a.webRid}, {"tag_name", ""}, {"room", roomOf(a)}});
  }
  return json{{"status_code", 0},
              {"data", {{"data", list}, {"has_more", hasMore}, {"count", page.size()}}},
              {"extra", {{"now", 1767000000000}}}}
      .dump();
}

// Unlike the GET form, "data" is the list itself, and the paging members are in "extra".
std::string FollowFeedAnswers::followTopAnswer(const std::vector<FeedAccount>& page, bool hasMore,
                                               const std::string& nextCursor, int total) {
  json list = json::array();
  for (const FeedAccount& a : page) list.push_back({{"type", 2}, {"web_rid", a.webRid}, {"data", roomOf(a)}});
  return json{{"status_code", 0},
              {"data", list},
              {"extra", {{"has_more", hasMore}, {"follow_session_id", nextCursor}, {"total", total}}}}
      .dump();
}

void FollowFeedAnswers::answer(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  std::vector<FeedAccount> accounts;
  Mode mode = Mode::kAnswers;
  int size = 20;
  {
    // Recorded before the first return, so that refused requests are seen as well. The rest works
    // on copies, so one answer keeps to one set of settings and the lock is not held while JSON is
    // built.
    std::lock_guard lock(mutex_);
    cookies_[path].push_back(req.get_header_value("Cookie"));
    accounts = accounts_;
    mode = mode_;
    size = pageSize_;
  }
  const bool get = path == kFeedPath;
  if (mode == Mode::kFails) {
    res.status = 500;
    res.set_content("<html><body>服务暂不可用</body></html>", "text/html; charset=utf-8");
    return;
  }
  // This and the next check come before the login check: these modes show even without a cookie.
  if (get && mode == Mode::kNeedsSignature && !req.has_param("a_bogus")) {
    res.set_content("", kJson);
    return;
  }
  if (get && mode == Mode::kGetBroken) {
    res.set_content(R"({"status_code":0,"data":"changed"})", kJson);
    return;
  }
  // The refusal is in the body's status_code; the HTTP status is not set to an error.
  if (!loggedIn(req)) {
    res.set_content(R"({"status_code":20003,"data":{"message":"用户未登录","prompts":"请先登录"},"extra":{"now":1767000000000}})",
                    kJson);
    return;
  }
  const int offset = get ? number(req.get_param_value("offset"), 0) : offsetOfCursor(formValue(req.body, "follow_session_id"));
  // A client may ask for less than the page size but not for more: with 20, a count of 5 gives 5
  // and a count of 50 gives 20.
  if (get) size = std::min(size, number(req.get_param_value("count"), size));
  const int total = static_cast<int>(accounts.size());
  // Clamped to the total, so an offset past the end gives an empty last page instead of iterators
  // out of range. With 45 accounts and pages of 20, "s20" covers 20 to 40 and returns "s40", which
  // covers 40 to 45 with has_more false.
  const int from = std::min(offset, total);
  const int to = std::min(total, from + size);
  std::vector<FeedAccount> page(accounts.begin() + from, accounts.begin() + to);
  const bool more = to < total;
  if (get) {
    res.set_content(feedAnswer(page, more), kJson);
  } else {
    res.set_content(followTopAnswer(page, more, "s" + std::to_string(to), total), kJson);
  }
}

}  // namespace ombrix::test
