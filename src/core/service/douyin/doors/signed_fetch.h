#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/browser/page_fetch.h"
#include "core/service/douyin/doors/doors.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {
class SharedBrowser;
}

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix::douyin {

struct SignedGetOptions {
  // The whole call, the page's opening included (not the wait for the budget's read).
  std::chrono::milliseconds limit{std::chrono::seconds(20)};
  // The caller took the budget's read for this request and tells the budget what the
  // answer was (a door that asked in the plain form first); otherwise this call does.
  bool readHeld = false;
  // The user's cookie ("a=1; b=2"), login and all, for a request that must go as them
  // (the follow feed): the page is one of its own, opened with these cookies, kept apart
  // from the anonymous ones. Empty: the page's own anonymous cookies.
  std::string userCookie;
  // The streamer's way to Douyin: its page is one of that proxy's (see browser::ReadPlan).
  std::string proxyServer;
  scheduler::RequestBudget* budget = nullptr;
};

// A GET of `url` (on Douyin's live-room or main host) made by the fetch() of a kept page
// at the root of that host in the shared browser, so that Douyin's own script adds to it
// what it adds to the page's requests (a_bogus and the like); the cookies are the page's
// own anonymous ones, never the user's, unless the options give the user's cookie. The request is counted in the shared browser's
// request budget, the page's opening too. Never fails: an error is an answer with status
// 0; any status and body come back as they are.
[[nodiscard]] browser::PageFetchAnswer signedGet(browser::SharedBrowser& browser, const std::string& url,
                                                 const utils::CancelToken& cancel,
                                                 const SignedGetOptions& options = {});

// The signed form of the doors' requests, through `browser`: a door asks it while it
// holds the budget's read for the request, so the call takes none of its own.
[[nodiscard]] SignedGet signedFormIn(browser::SharedBrowser& browser, std::string proxyServer = {},
                                     scheduler::RequestBudget* budget = nullptr);
// The same for the follow feed: the page holds `userCookie`, the login with it.
[[nodiscard]] SignedGet signedFormWithLogin(browser::SharedBrowser& browser, std::string userCookie);

// The pairs of a Cookie header as cookies of Douyin's domain, for a page's context.
[[nodiscard]] std::vector<browser::PageCookie> douyinCookies(const std::string& cookie, const std::string& domain);

}  // namespace ombrix::douyin
