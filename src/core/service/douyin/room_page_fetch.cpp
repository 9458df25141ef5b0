#include "core/service/douyin/room_page_fetch.h"

#include <map>

#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/service/douyin/blocked_answers.h"
#include "core/service/douyin/doors/anonymous_cookie.h"

namespace ombrix::douyin {

namespace {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/115.0";
const char* const kLanguages = "zh-CN,zh;q=0.8,zh-TW;q=0.7,zh-HK;q=0.5,en-US;q=0.3,en;q=0.2";

utils::Response send(const std::string& address, const std::string& cookie, const utils::CancelToken& cancel,
                     const std::string& proxy) {
  auto config = config::current();
  utils::Request request;
  request.Method = "GET";
  request.Url = address;
  request.Headers = std::map<std::string, std::string>{
      {"User-Agent", kUserAgent},
      {"Accept-Language", kLanguages},
      {"Referer", "https://" + config->endpoints.liveHost + "/"},
      {"Cookie", cookie}};
  http::Options options;
  options.cancelled = [cancel] { return cancel.isCancelled(); };
  options.proxy = proxy;
  return request.Send(options);
}

}  // namespace

utils::Response fetchLiveRoomPage(const std::string& address, const utils::CancelToken& cancel,
                                  const std::function<bool(const std::string& page)>& hasState,
                                  const std::string& proxy) {
  auto config = config::current();
  // A login has no business on a read of a room: only the rest of the user's cookie goes.
  std::string cookie = withoutLoginCookies(config->sys.DouyinCookie.empty() ? config->network.visitorCookie
                                                                            : config->sys.DouyinCookie);
  utils::Response response = send(address, cookie, cancel, proxy);
  if (response.StatusCode == 0 || hasState(response.Text)) return response;
  auto setCookie = response.Headers.find("Set-Cookie");
  if (setCookie == response.Headers.end()) return response;
  std::string nonce = challengeNonce(setCookie->second);
  if (nonce.empty() || cancel.isCancelled()) return response;
  OLOG("🔄 直播间页面要求 __ac_nonce，带上后重试一次: {}", address);
  return send(address, cookie.empty() ? "__ac_nonce=" + nonce : cookie + "; __ac_nonce=" + nonce, cancel, proxy);
}

}  // namespace ombrix::douyin
