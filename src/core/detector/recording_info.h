#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix {

// The latest recording attempt of one streamer.
struct RecordingInfo {
  std::string StreamerID;
  std::chrono::system_clock::time_point StartTime;
  std::int64_t Duration = 0;  // whole seconds; 0 while it runs
  std::int64_t FileSize = 0;  // 0 while it runs (the App reads the files), then the final size
  std::string Status;         // "recording", then "completed" or "error"; "failed": could not start
  // While "failed": why, in the card's words, and when the next attempt comes.
  std::string Reason;
  std::chrono::system_clock::time_point RetryTime;
  // While "recording": viewers now, as the live chat last said; -1 before it said.
  std::int64_t Viewers = -1;
};

// The page's form: streamerId, startTime (RFC 3339, local offset), duration, fileSize,
// status; a failed start adds reason and retryTime, a recording whose chat told the
// viewers adds viewers.
[[nodiscard]] nlohmann::ordered_json toJson(const RecordingInfo& info);

}  // namespace ombrix
