#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::recordings {

using Time = std::chrono::system_clock::time_point;

// Local time to a point in time; one mktime per local hour met, because mktime reads the
// zone's rules at every call and a scan meets thousands of names.
class LocalClock {
 public:
  [[nodiscard]] std::optional<Time> at(int year, int month, int day, int hour, int minute, int second);

 private:
  std::map<long long, std::time_t> hours_;
};

// What the recorder puts in a file's name:
// "<name>_2025-03-07_21-05-09[_<copy>][_<slice>].<format>".
struct RecordingName {
  std::optional<Time> stamp;  // when the recording began; none for a name of another shape
  int slice = -1;             // the slice number ffmpeg gave it; -1: not a slice
  // What the slices of one recording share: the name with ffmpeg's "%03d" in place of
  // the slice number, as the recorder named its output ("<name>_<stamp>_%03d.ts"). The
  // name itself for a file that is no slice.
  std::string recording;
};

[[nodiscard]] RecordingName readRecordingName(std::string_view fileName, LocalClock& clock);

}  // namespace ombrix::recordings
