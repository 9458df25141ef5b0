#include "core/service/douyin/doors/door_request.h"

#include <map>
#include <optional>

#include "core/config/config.h"
#include "core/http/request.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/door_urls.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

namespace {

using Verdict = DoorAnswer::Verdict;

std::optional<scheduler::RequestBudget::Read> takeTurn(const DoorCall& call) {
  if (call.budget == nullptr) {
    if (call.cancel.isCancelled()) return std::nullopt;
    if (call.onReadGranted) call.onReadGranted();
    return scheduler::RequestBudget::Read();
  }
  scheduler::RequestBudget::Read read = call.budget->acquire(call.cancel);
  if (!read.held()) return std::nullopt;
  if (call.onReadGranted) call.onReadGranted();
  return read;
}

utils::Response plainGet(const std::string& url, const std::string& referer, const std::string& cookie,
                         const utils::CancelToken& cancel, std::size_t maxBody, const std::string& proxy) {
  utils::Request request;
  request.Method = "GET";
  request.Url = url;
  std::map<std::string, std::string> headers = {{"User-Agent", kDoorUserAgent},
                                                {"Accept", "application/json, text/plain, */*"},
                                                {"Accept-Language", "zh-CN,zh;q=0.9"},
                                                {"Referer", referer}};
  if (!cookie.empty()) headers["Cookie"] = cookie;
  request.Headers = std::move(headers);
  http::Options options;
  options.timeout = std::chrono::seconds(20);
  options.maxBodyBytes = maxBody;
  options.proxy = proxy;
  options.cancelled = [cancel] { return cancel.isCancelled(); };
  return request.Send(options);
}

// A JSON answer is small (a live web/enter about 65 KB); the cap only bounds a page
// served in its place.
constexpr std::size_t kMaxAnswer = std::size_t{4} << 20;

}  // namespace

std::string doorCookie(const std::string& ttwid) {
  auto config = config::current();
  const std::string& configured =
      config->sys.DouyinCookie.empty() ? config->network.visitorCookie : config->sys.DouyinCookie;
  return withTtwid(withoutLoginCookies(configured), ttwid);
}

bool fetchAnonymousCookie(const DoorCall& call) {
  AnonymousCookie& cookie = call.doors.cookie();
  if (!cookie.claimFetch(call.cancel)) return cookie.fresh().has_value();
  const std::string page = "https://" + currentHosts().live + "/";
  utils::Response response;
  {
    auto turn = takeTurn(call);
    if (!turn) {
      cookie.release();
      return false;
    }
    // The cookie comes with the head: the start of the page is enough.
    response = plainGet(page, page, "", call.cancel, 64 * 1024, call.proxy);
  }
  auto setCookie = response.Headers.find("Set-Cookie");
  std::string ttwid = setCookie == response.Headers.end() ? "" : ttwidOfSetCookie(setCookie->second);
  if (ttwid.empty()) {
    if (call.cancel.isCancelled()) {
      cookie.release();
    } else {
      cookie.noteFetchFailed();
      OLOG("⚠️ 未能从 {} 取得匿名 ttwid (HTTP {})", page, response.StatusCode);
    }
    return false;
  }
  cookie.store(ttwid);
  OLOG("🍪 已取得匿名 ttwid");
  return true;
}

DoorAnswer askDoor(Door door, const std::string& url, const std::string& referer, DoorReader read,
                   const DoorCall& call) {
  DoorHealth& health = call.doors.health();
  bool signedForm = call.signedGet && health.wantsSigned(door);
  bool cookieFetched = false;
  for (;;) {
    if (!signedForm && call.doors.cookie().fetchDue()) {
      cookieFetched = true;
      (void)fetchAnonymousCookie(call);
    }
    const std::string sentTtwid = call.doors.cookie().fresh().value_or("");
    DoorAnswer answer;
    {
      auto turn = takeTurn(call);
      if (!turn) return {};
      DoorResponse response;
      if (signedForm) {
        response = call.signedGet(url, call.cancel);
      } else {
        utils::Response r = plainGet(url, referer, doorCookie(sentTtwid), call.cancel, kMaxAnswer, call.proxy);
        response = {r.StatusCode, std::move(r.Text), std::move(r.Error), r.Failure};
      }
      answer = read(response.status, response.body, response.failure);
      // Told before the turn is given back, so that a pause it starts holds the next one.
      if (call.budget && !call.cancel.isCancelled()) {
        if (answer.verdict == Verdict::kRoom || answer.verdict == Verdict::kNotFound) call.budget->reportGood();
        if (answer.verdict == Verdict::kBlocked) call.budget->reportBlocked();
      }
    }
    if (call.cancel.isCancelled()) return {};
    if (answer.verdict == Verdict::kNeedsCookie && !cookieFetched && !signedForm) {
      OLOG("🍪 {} 要求cookie，取得匿名 ttwid 后再问一次", doorName(door));
      call.doors.cookie().forget(sentTtwid);
      cookieFetched = true;
      if (fetchAnonymousCookie(call)) continue;
    }
    if (answer.verdict == Verdict::kRefused && !signedForm && call.signedGet) {
      OLOG("🔏 {} 的普通请求被拒绝（{}），改用页面内的签名请求", doorName(door), answer.why);
      signedForm = true;
      continue;
    }
    if (answer.verdict == Verdict::kNeedsCookie || answer.verdict == Verdict::kRefused) {
      answer.verdict = Verdict::kBroken;
    }
    if (answer.verdict == Verdict::kRoom || answer.verdict == Verdict::kNotFound) {
      health.noteWorks(door, signedForm);
    } else if (answer.verdict == Verdict::kBroken) {
      health.noteBroken(door, answer.why);
    }
    return answer;
  }
}

}  // namespace ombrix::douyin
