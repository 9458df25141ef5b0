#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ombrix::recordings {

using Time = std::chrono::system_clock::time_point;

// What tells when a recorded file began.
struct StartClues {
  std::string recording;            // the same for the slices of one recording (folder and name pattern)
  int slice = -1;                   // its slice number; -1: a file of its own
  std::optional<Time> stamp;        // the recording's start, from the name
  std::optional<double> duration;   // seconds, when measured
  std::optional<Time> remembered;   // the start the index kept when the file was measured
  Time modified;                    // its last write
};

// The start of each file, in the order given. A file of its own, and the first slice,
// began at the name's stamp. A later slice began where the slices before it end: the
// stamp plus their measured durations. That is the stream's own timeline as ffmpeg cut
// it (at a key frame, so not the slice number times the slice length), it needs no
// setting of the time (which may have changed since) and no file times (which a copy
// resets), and the slices then follow each other without gap or overlap. While one
// before it is missing or not measured yet: the start the index kept, else the moment
// the slice before it was closed (its last write, when ffmpeg opened this one), else its
// own last write less its duration, else the stamp.
[[nodiscard]] std::vector<Time> recordingStarts(const std::vector<StartClues>& files);

}  // namespace ombrix::recordings
