/*
 * Decides which recording settings apply to one streamer: the global ones arrive as a copy, each
 * valid setting of the streamer's own replaces its counterpart, and the copy is returned.
 */
#include "core/storage/streamer_settings.h"

#include <algorithm>

namespace ombrix {

namespace {

template <std::size_t N>
bool offered(const std::array<std::string_view, N>& choices, std::string_view value) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

}  // namespace

bool isOfferedQuality(std::string_view quality) { return offered(kRecordQualities, quality); }

bool isOfferedFormat(std::string_view format) { return offered(kRecordFormats, format); }

AppSettings recordingSettingsFor(AppSettings global, const Streamer& streamer) {
  if (streamer.RecordQuality && isOfferedQuality(*streamer.RecordQuality)) global.RecordQuality = *streamer.RecordQuality;
  if (streamer.RecordFormat && isOfferedFormat(*streamer.RecordFormat)) global.RecordFormat = *streamer.RecordFormat;
  // An own 0 counts as set and turns slicing off for this streamer even when the global value is
  // 3600; -1 or 2592001 leaves the global value.
  if (streamer.SliceDuration && *streamer.SliceDuration >= 0 && *streamer.SliceDuration <= kMaxDurationSetting) {
    global.SliceDuration = *streamer.SliceDuration;
  }
  return global;
}

bool hasOwnRecordingSettings(const Streamer& streamer) {
  return streamer.RecordQuality || streamer.RecordFormat || streamer.SliceDuration;
}

}  // namespace ombrix
