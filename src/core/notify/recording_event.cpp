/*
 * Gives a recording event its two outward names and its JSON form; both name functions treat each
 * kind other than kStarted as finished.
 */
#include "core/notify/recording_event.h"

#include "core/utils/time_format.h"

namespace ombrix::notify {

const char* eventName(RecordingEvent::Kind kind) {
  return kind == RecordingEvent::Kind::kStarted ? "recording_started" : "recording_finished";
}

const char* pageEventName(RecordingEvent::Kind kind) {
  return kind == RecordingEvent::Kind::kStarted ? "recording:started" : "recording:finished";
}

nlohmann::ordered_json toJson(const RecordingEvent& event) {
  // ordered_json keeps this member order, where plain json would sort by key; the time is cut to
  // whole seconds.
  return {{"event", eventName(event.kind)},
          {"streamer", event.streamerId},
          {"anchor", event.anchor},
          {"file", event.file},
          {"time", utils::formatRfc3339(std::chrono::time_point_cast<std::chrono::seconds>(event.time))},
          {"duration_s", event.durationSeconds},
          {"bytes", event.bytes}};
}

}  // namespace ombrix::notify
