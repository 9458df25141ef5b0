#pragma once

#include <string>
#include <utility>

#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/room_info.h"

namespace ombrix::douyin {

// What one HTTP read of a live-room page gave: the room (empty on every failure), and
// whether the answer was Douyin refusing the reader rather than a page.
struct RoomPageRead {
  DouyinRoomInfo room;
  bool blocked = false;
};

// Fetches a live-room page over HTTP (normalising the link first) and reads the room's
// state. Cancelling `cancel` abandons the fetch. `proxy`: the streamer's proxy (as libcurl
// takes it; empty: the first of [network]'s, or none).
[[nodiscard]] RoomPageRead ReadRoomPage(const std::string& link, const utils::CancelToken& cancel = {},
                                        const std::string& proxy = {});

// The room alone; the empty record on every failure.
[[nodiscard]] DouyinRoomInfo GetStreamData(const std::string& link,
                                           const utils::CancelToken& cancel = {});

// The fixed times of the live-room probe; tests shorten them.
struct RoomProbeTimings {
  std::chrono::milliseconds limit{25000};
  std::chrono::milliseconds settle{5000};
};

struct RoomProbeOptions {
  utils::CancelToken cancel;
  RoomProbeTimings timings;
  std::optional<std::vector<std::string>> browserCandidates;
  // The program's one browser; null: the probe starts a browser of its own.
  browser::SharedBrowser* shared = nullptr;
  // The streamer's way to Douyin in the shared browser (see browser::ReadPlan).
  std::string proxyServer;
  scheduler::RequestBudget* budget = nullptr;
};

// Reads a live-room page as Chrome renders it: the room record and the streamer's name
// (empty when the room data was not obtained).
[[nodiscard]] std::pair<DouyinRoomInfo, std::string> GetLiveRoomInfoByBrowser(
    const std::string& link, const RoomProbeOptions& options = {});

}  // namespace ombrix::douyin
