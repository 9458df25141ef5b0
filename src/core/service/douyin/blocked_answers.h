#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http/http_client.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix::douyin {

// How Douyin answers a reader it limits: a slider-captcha page ("验证码"), HTTP 444, a
// 403 that is not the site's own answer, HTTP 200 with an empty body, or a connection
// reset while TLS is set up. None of these says anything about the streamer, and asking
// again prolongs the ban. Each one counts toward the pause that holds every read, so a
// failure of one streamer's page alone must not look like one.

// Whether `url` goes to one of Douyin's page or API hosts (the hosts the request budget
// counts), as opposed to its image, script and stream CDNs.
[[nodiscard]] bool isDouyinPageHost(std::string_view url, const DouyinHosts& hosts);
// The same hosts as DevTools Fetch URL patterns.
[[nodiscard]] std::vector<std::string> douyinPageUrlPatterns(const DouyinHosts& hosts);

// An HTTP answer: its status (0: none), its body, and where an exchange that got none
// broke off. Without an answer only a reset during the TLS handshake counts: a reset
// after it (a connection dropped while the page came) is the network's, as are the
// other failures (no route, a time limit). A 403 counts unless it is the streamer's own
// answer (isSitesOwnAnswer): the site answers so for a room that is gone, which means
// "not found", of that streamer alone.
[[nodiscard]] bool isBlockedAnswer(int status, std::string_view body, const http::Failure& failure);

// Whether a body is what the site itself answered about the page or room asked for, as
// opposed to what the gate in front of it sends to those it refuses: a page of the site's
// own (its scripts hand the page state over: self.__pace_f pushes, RENDER_DATA, a room
// store), or a JSON object of its API carrying its own "status_code" (30003 an ended
// broadcast, 4001038 a hidden room). The gate's refusals are none of these: no body, a
// word ("Forbidden"), or a web server's stock error page.
[[nodiscard]] bool isSitesOwnAnswer(std::string_view body);

// A page read in the browser that shows none of what a probe looks for (`hasData`
// false) and is a captcha page or has an empty body.
[[nodiscard]] bool isBlockedPage(std::string_view html, bool hasData);

// The value of the challenge cookie a Set-Cookie header (repeats joined with ";") sets;
// empty when it sets none.
[[nodiscard]] std::string challengeNonce(std::string_view setCookie);

}  // namespace ombrix::douyin
