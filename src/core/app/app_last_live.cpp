// When each streamer was last seen live, for the list's sort by the last broadcast.
#include <chrono>

#include "core/app/app.h"

namespace ombrix {

nlohmann::ordered_json App::GetLastLive() {
  auto millis = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const auto now = std::chrono::system_clock::now();
  auto out = nlohmann::ordered_json::object();
  for (const Streamer& s : GetStreamers()) {
    auto broadcasts = detector->broadcastHistory().broadcasts(s.ID);
    if (broadcasts.empty()) continue;
    const history::Broadcast& last = broadcasts.back();
    // One under way is live now; one that ended, at its end.
    out[s.ID] = millis(last.end ? *last.end : now);
  }
  return out;
}

}  // namespace ombrix
