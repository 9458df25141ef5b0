#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/browser/devtools_connection.h"
#include "core/browser/page_read.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {

// What a page's own fetch() got: the HTTP status and body text as they came (any status,
// any body), or status 0 and why no answer came.
struct PageFetchAnswer {
  int status = 0;
  std::string body;
  std::string error;
};

// How a GET is made from inside a kept page of a site.
struct PageFetchPlan {
  // The whole call, opening the page included; the wait for the budget's read is not
  // counted (it is cancelled by the caller's token alone, as a probe's is).
  std::chrono::milliseconds limit{20000};
  // How the page is opened when none is kept: when it is read, which of its requests
  // spend the budget, whether it is what the site shows a reader it blocks.
  ReadPlan open;
  // The caller took the budget's read for this request and tells the budget what the
  // answer was; otherwise the call takes the read and tells it, by `blocked`.
  bool readHeld = false;
  // Whether an answer is what the site gives a reader it blocks; such an answer also
  // closes the page (what marked it goes with it). Null: none is.
  std::function<bool(const PageFetchAnswer&)> blocked;
  // A kept page is opened afresh after this many fetches or this long: its cookies and
  // the site's tokens in it age.
  int fetchesPerPage = 500;
  std::chrono::milliseconds pageLife{std::chrono::hours(3)};
  // The name the page is kept under; empty: its address. Pages opened with other
  // cookies (ReadPlan::cookies) must be kept apart from the site's anonymous ones.
  std::string keptAs;
  // A longer body is not handed back (an error says so).
  std::size_t maxBody = std::size_t{4} << 20;
};

// A page kept on a site's document for its fetches.
struct SitePage {
  ProbePage page;
  std::chrono::steady_clock::time_point opened;
  int fetches = 0;
};

// In `page` (opened with its plan's keepDocument): a GET of `url` by the page's own
// fetch(), with the site's cookies (credentials "include"), so that whatever the site's
// scripts add to their own requests is added to it; the answer is read back by value.
// While it runs the page is woken and watched: its request of `url` goes out, the other
// requests it holds (its own, the skipped types) fail; afterwards it is frozen again.
// `clean` tells whether the fetch ran its course (an answer, or the page's own failure)
// and the page may be kept; false after a cancellation, the time limit, or a page or
// browser that went away.
[[nodiscard]] PageFetchAnswer fetchFromPage(DevToolsConnection& connection, const utils::CancelToken& token,
                                            const ProbePage& page, const std::string& url, std::size_t maxBody,
                                            bool& clean);

// Stops a kept page's timers and tasks until its next fetch, so that it costs nothing
// meanwhile. Best effort: a browser that cannot freeze pages leaves it running.
void freezePage(DevToolsConnection& connection, const ProbePage& page);

}  // namespace ombrix::browser
