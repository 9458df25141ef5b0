#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

// How Douyin answers a reader it limits: a slider-captcha page ("验证码"), HTTP 444 or
// 403, HTTP 200 with an empty body, or a connection reset while TLS is set up. None of
// these says anything about the streamer, and asking again prolongs the ban.

// Whether `url` goes to one of Douyin's page or API hosts (the hosts the request budget
// counts), as opposed to its image, script and stream CDNs.
[[nodiscard]] bool isDouyinPageHost(std::string_view url, const DouyinHosts& hosts);
// The same hosts as DevTools Fetch URL patterns.
[[nodiscard]] std::vector<std::string> douyinPageUrlPatterns(const DouyinHosts& hosts);

// An HTTP answer: its status (0: none), body and the failure text of an exchange that
// ended without one.
[[nodiscard]] bool isBlockedAnswer(int status, std::string_view body, std::string_view error);

// A page read in the browser that shows none of what a probe looks for (`hasData`
// false) and is a captcha page or has an empty body.
[[nodiscard]] bool isBlockedPage(std::string_view html, bool hasData);

// The value of the challenge cookie a Set-Cookie header (repeats joined with ";") sets;
// empty when it sets none.
[[nodiscard]] std::string challengeNonce(std::string_view setCookie);

}  // namespace ombrix::douyin
