#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ombrix {

// The latest recording attempt of one streamer.
struct RecordingInfo {
  std::string StreamerID;
  std::chrono::system_clock::time_point StartTime;
  std::int64_t Duration = 0;
  std::int64_t FileSize = 0;
  std::string Status;
};

}  // namespace ombrix
