#include "support/signing_page.h"

namespace ombrix::test {

namespace {

// The page's script: every request of the page to a /webcast/ path gets a signature,
// whichever way the page makes it.
constexpr const char* kSigningPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>抖音直播</title><link rel="icon" href="data:,">
<script>
(function () {
  var count = 0;
  function sign(address) {
    var url = new URL(String(address), location.href);
    if (url.pathname.indexOf('/webcast/') !== 0) return String(address);
    count += 1;
    url.searchParams.append('a_bogus', 'page-signed-' + count);
    return url.toString();
  }
  var nativeFetch = window.fetch;
  window.fetch = function (input, init) {
    if (input instanceof Request) return nativeFetch.call(this, new Request(sign(input.url), input), init);
    return nativeFetch.call(this, sign(input), init);
  };
  var nativeOpen = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, address) {
    var rest = Array.prototype.slice.call(arguments, 2);
    return nativeOpen.apply(this, [method, sign(address)].concat(rest));
  };
})();
</script></head>
<body><div id="root">直播首页</div></body></html>)";

}  // namespace

SigningSite::SigningSite(FakeDouyin& fake) {
  fake.route("live.douyin.com", "/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", std::string("ttwid=") + kTtwid + "; Path=/; Secure; HttpOnly");
    res.set_content(kSigningPage, "text/html; charset=utf-8");
  });
  fake.route("live.douyin.com", "/webcast/room/web/enter/",
             [seen = seen_](const httplib::Request& req, httplib::Response& res) {
               Request request{req.target, req.get_param_value("a_bogus"), req.get_header_value("Cookie")};
               const bool signedRequest = !request.aBogus.empty();
               {
                 std::lock_guard lock(seen->mutex);
                 seen->requests.push_back(std::move(request));
               }
               if (!signedRequest) {
                 // As Douyin refuses an unsigned call: a 200 with nothing in it.
                 res.status = 200;
                 res.set_content("", "application/json; charset=utf-8");
                 return;
               }
               res.set_content(douyinFixture("web_enter_offline.json"), "application/json; charset=utf-8");
             });
}

std::vector<SigningSite::Request> SigningSite::webEnterRequests() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->requests;
}

std::string webEnterTarget(const std::string& webRid) {
  return "/webcast/room/web/enter/?aid=6383&app_name=douyin_web&live_id=1&device_platform=web&language=zh-CN"
         "&enter_from=web_live&cookie_enabled=true&screen_width=1920&screen_height=1080&browser_language=zh-CN"
         "&browser_platform=Win32&browser_name=Chrome&browser_version=126.0.0.0&web_rid=" + webRid;
}

}  // namespace ombrix::test
