/*
 * Works out when each recorded file began. Files with a negative slice number are settled alone by
 * ownStart; the others are grouped by recording, sorted by slice and walked once, carrying a
 * running end from one slice to the next. Results are written by index, so they line up with the
 * input.
 */
#include "core/recordings/slice_starts.h"

#include <algorithm>
#include <map>

namespace ombrix::recordings {

namespace {

Time::duration seconds(double s) {
  return std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(s));
}

// A file without slices before it to go by.
Time ownStart(const StartClues& f) {
  if (f.stamp) return *f.stamp;
  if (f.remembered) return *f.remembered;
  return f.modified - seconds(f.duration.value_or(0));
}

}  // namespace

std::vector<Time> recordingStarts(const std::vector<StartClues>& files) {
  std::vector<Time> starts(files.size());
  std::map<std::string, std::vector<std::size_t>> slices;  // by recording, in any order
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].slice < 0) {
      starts[i] = ownStart(files[i]);
    } else {
      slices[files[i].recording].push_back(i);
    }
  }
  for (auto& [recording, members] : slices) {
    std::sort(members.begin(), members.end(),
              [&](std::size_t a, std::size_t b) { return files[a].slice < files[b].slice; });
    // The end of the slices so far, while every one from 0 on is there and measured.
    bool exact = false;
    Time end{};
    int expected = 0;
    const StartClues* previous = nullptr;
    for (std::size_t i : members) {
      const StartClues& f = files[i];
      if (f.slice == 0 && f.stamp) {
        exact = true;
        end = *f.stamp;
      }
      // A gap or a repeated number ends exactness for the rest of the recording: after 0 and 1,
      // slice 3 meets an expected 2 and falls back.
      if (f.slice != expected) exact = false;
      if (f.slice == 0) {
        starts[i] = ownStart(f);
      } else if (exact) {
        // With a stamp of 10:00:00 and slice 0 measured at 600.5 seconds, slice 1 starts at
        // 10:10:00.5.
        starts[i] = end;
      } else if (f.remembered) {
        starts[i] = *f.remembered;
      } else if (previous != nullptr && previous->slice == f.slice - 1) {
        starts[i] = previous->modified;
      } else if (f.duration) {
        starts[i] = f.modified - seconds(*f.duration);
      } else {
        starts[i] = f.stamp.value_or(f.modified);
      }
      if (f.duration) {
        end += seconds(*f.duration);
      } else {
        // An unmeasured slice may still have an exact start itself, but its end is unknown to
        // those after it.
        exact = false;
      }
      expected = f.slice + 1;
      previous = &f;
    }
  }
  return starts;
}

}  // namespace ombrix::recordings
