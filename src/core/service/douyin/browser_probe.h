#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/browser/headless_browser.h"
#include "core/utils/cancel_token.h"

namespace ombrix::browser {
class SharedBrowser;
}

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix::douyin {

// The fixed times of the user-page probe; tests shorten them.
struct ProbeTimings {
  std::chrono::milliseconds limit{35000};  // the whole run, Chrome's start included
  std::chrono::milliseconds settle{8000};  // after the load, for the page's scripts
};

struct ProbeOptions {
  // The caller's token (a watch worker's): cancelling it ends the probe at once.
  utils::CancelToken cancel;
  ProbeTimings timings;
  // Browser candidates instead of the platform's list (tests).
  std::optional<std::vector<std::string>> browserCandidates;
  // The program's one browser; null: the probe starts a browser of its own.
  browser::SharedBrowser* shared = nullptr;
  // A user's own action (adding a streamer): served at once instead of after the checks
  // waiting for the request budget, whose rate it still spends.
  bool forUser = false;
  // The streamer's way to Douyin in the shared browser (see browser::ReadPlan).
  std::string proxyServer;
  scheduler::RequestBudget* budget = nullptr;
};

// The result of a user-page probe: `live` only together with a room ID.
struct UserPageStatus {
  std::string roomId;
  std::string nickname;
  bool live = false;
  // The page could not be read (browser failure, cancellation, time limit), or it shows
  // neither a live-room link nor a profile's marks (the 抖音号 line): nothing is known,
  // which is not the same as "not live". The nickname, when one was found, stays.
  bool noData = false;
};

// The browser context every probe uses: the standard headless switches, the [network]
// settings, a fresh profile. Chrome starts with the first action; cancel() on it (or on
// `parent`) ends the actions, close() ends Chrome.
[[nodiscard]] browser::HeadlessBrowser createHeadlessBrowser(
    const utils::CancelToken& parent = {},
    const std::optional<std::vector<std::string>>& browserCandidates = std::nullopt);

// Loads a user page (or share page, or short link) in Chrome, waits for its scripts and
// reads the streamer's nickname and, when the page links to a running live room, its
// room ID. Caches what it finds; leaves a diagnostic copy of a page without a live room.
// Never fails: a browser failure gives (empty, empty, false) and noData after one log line. Blocks for
// the settle time at least; run it off the UI thread.
[[nodiscard]] UserPageStatus CheckUserPageLiveStatus(const std::string& link,
                                                     const ProbeOptions& options = {});

// The live-room link of a user page whose streamer is live, else empty text; caches the
// nickname under the link and the live-room link.
[[nodiscard]] std::string extractLiveRoomFromUserPage(const std::string& link,
                                                      const ProbeOptions& options = {});

}  // namespace ombrix::douyin
