#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/room_info.h"
#include "core/service/douyin/stream_data.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// What one watch cycle learns about a streamer.
struct WatchProbe {
  enum class Outcome {
    kOffline,  // not live (user page without a live room, or the room says so)
    kNoData,   // the room data could not be read; try again later
    kLive,     // live, with the addresses chosen
  };
  Outcome outcome = Outcome::kNoData;
  std::string nickname;    // from the user page, when it was probed
  std::string roomId;      // when known
  std::string anchorName;  // from the room data
  douyin::DouyinRoomInfo room;
  douyin::StreamInfo stream;  // its AnchorName is `anchorName`
};

// How a watch cycle probes; the defaults are the probes' own fixed times.
struct WatchProbeOptions {
  std::optional<douyin::ProbeTimings> userPage;  // the user-page probe
  std::optional<douyin::RoomProbeTimings> room;  // the live-room page in the browser
  std::optional<std::vector<std::string>> browserCandidates;
  // Called with the anchor name as soon as the room data has been read, before the
  // stream choice, so that the registry takes the name over before the liveness lines.
  std::function<void(const std::string& anchorName)> onRoomData;
};

// One cycle's look at a streamer's link: the user-page probe where the link calls for it
// (a user page or a short link), then the live-room page in the browser and the stream
// choice. Logs as it goes; changes nothing.
[[nodiscard]] WatchProbe probeStreamer(const std::string& url, const utils::CancelToken& cancel = {},
                                       const WatchProbeOptions& options = {});

}  // namespace ombrix
