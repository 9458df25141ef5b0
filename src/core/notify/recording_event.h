#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix::notify {

// A recording attempt began or ended: what the desktop, the webhook and the page hear.
struct RecordingEvent {
  enum class Kind { kStarted, kFinished };
  Kind kind = Kind::kStarted;
  std::string streamerId;  // the streamer's id in the list
  std::string streamer;    // its name in the list
  std::string anchor;      // the anchor name of the live room
  std::string file;        // the output (for segments: ffmpeg's numbered pattern)
  std::chrono::system_clock::time_point time;  // when it began, or ended
  std::int64_t durationSeconds = 0;            // 0 at the start
  std::uintmax_t bytes = 0;                    // 0 at the start
};

// "recording_started" or "recording_finished".
[[nodiscard]] const char* eventName(RecordingEvent::Kind kind);

// The page's event name: "recording:started" or "recording:finished".
[[nodiscard]] const char* pageEventName(RecordingEvent::Kind kind);

// {"event", "streamer", "anchor", "file", "time", "duration_s", "bytes"}, in that order;
// "streamer" is the streamer's id, "time" RFC 3339 in local time.
[[nodiscard]] nlohmann::ordered_json toJson(const RecordingEvent& event);

}  // namespace ombrix::notify
