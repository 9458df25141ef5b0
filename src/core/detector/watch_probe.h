#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/proxy_address.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/doors/doors.h"
#include "core/service/douyin/room_info.h"
#include "core/service/douyin/stream_data.h"
#include "core/utils/cancel_token.h"

namespace ombrix::scheduler {
class RequestBudget;
}

namespace ombrix {

// What one watch cycle learns about a streamer.
struct WatchProbe {
  enum class Outcome {
    kOffline,  // not live (user page without a live room, or the room says so)
    kNoData,   // nothing could be read (failure, time limit, cancellation); try again later
    kLive,     // live, with the addresses chosen
  };
  Outcome outcome = Outcome::kNoData;
  std::string nickname;    // from the user page, when it was probed
  std::string roomId;      // when known
  std::string anchorName;  // from the room data
  douyin::DouyinRoomInfo room;
  douyin::StreamInfo stream;  // its AnchorName is `anchorName`
  // The door that told the streamer's state ("web_enter", "room_page", "room_render",
  // "profile", "reflow", "own_room", "user_render"); empty when none did.
  std::string door;

  // How the cycle went, for the worker's memory of the streamer.
  bool userPageRead = false;   // the user page was read (with or without a live room)
  bool httpFellBack = false;   // HTTP gave no room data and the browser was asked
  bool blocked = false;        // Douyin refused the read (no data, and no fallback)
  // The user's own room at their 抖音号 (user-page links only).
  std::string ownRoomFound;    // its state named the user: it stands in for the page from now on
  bool ownRoomLost = false;    // the kept one no longer names the user
  bool ownRoomLooked = false;  // the share page was read for the 抖音号
};

// How a live-room page is read.
enum class RoomProbe {
  kBrowser,    // in the browser only
  kHttpFirst,  // over HTTP, and in the browser when that gives no room data
};

// How a watch cycle probes; the defaults are the probes' own fixed times and the
// browser path.
struct WatchProbeOptions {
  std::optional<douyin::ProbeTimings> userPage;  // the user-page probe
  std::optional<douyin::RoomProbeTimings> room;  // the live-room page in the browser
  std::optional<std::vector<std::string>> browserCandidates;
  // Called with the anchor name as soon as the room data has been read, before the
  // stream choice, so that the registry takes the name over before the liveness lines.
  std::function<void(const std::string& anchorName)> onRoomData;
  // Called once the cycle's first read was granted (or its browser probe began).
  std::function<void()> onReadGranted;

  RoomProbe roomProbe = RoomProbe::kBrowser;
  // Grants a read before every page request and hears what the answers were (the
  // shared browser spends it for its own page loads); none: no budget.
  scheduler::RequestBudget* budget = nullptr;
  // The streamer's proxy, one of several of [network] proxies, whose budget `budget` is:
  // every read of the cycle goes through it, over HTTP and in the browser (a context of
  // that proxy's). None: the program's one way (the first address, or direct).
  std::optional<config::ProxyAddress> proxy;
  [[nodiscard]] std::string curlProxy() const { return proxy ? proxy->forCurl() : std::string(); }
  [[nodiscard]] std::string chromiumProxy() const { return proxy ? proxy->forChromium() : std::string(); }
  // The program's one browser; null: each probe starts a browser of its own.
  browser::SharedBrowser* shared = nullptr;
  // For a user-page link: a room the page was seen linking to, read instead of the page.
  // When it gives no room data the page is read after all, in the same cycle.
  std::string knownRoomId;
  // For a user-page link: the user's own room (their 抖音号) kept from an earlier cycle,
  // read over HTTP instead of rendering the page while its state names the user.
  std::string ownRoomId;
  // For a user-page link without one: read the share page for the 抖音号 and try its room.
  bool lookForOwnRoom = false;
  // The recordQuality setting: which quality's addresses the stream choice takes
  // (empty or unknown: "原画").
  std::string recordQuality;
  // The program's memory of Douyin's JSON doors (web/enter, profile, reflow/info), asked
  // before the pages; null: the pages alone.
  douyin::Doors* doors = nullptr;
  // A door's signed form: the request made from inside a kept live-room page; null: none.
  douyin::SignedGet signedGet;
};

// Whether `url` is read through the user-page probe (a user page or a short link).
[[nodiscard]] bool isUserPageLink(const std::string& url);

// One cycle's look at a streamer's link: the user-page probe where the link calls for it
// (unless a known room stands in for it), then the live-room page (over HTTP or in the
// browser, as the options say) and the stream choice. Logs as it goes; changes nothing.
[[nodiscard]] WatchProbe probeStreamer(const std::string& url, const utils::CancelToken& cancel = {},
                                       const WatchProbeOptions& options = {});

}  // namespace ombrix
