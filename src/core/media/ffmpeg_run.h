#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/utils/cancel_token.h"

namespace ombrix {

// What one ffmpeg run ended with.
struct FfmpegRun {
  bool started = false;  // the child process came up
  bool success = false;  // started and exited with code 0
  std::string error;     // why it failed: the launch error, "exit code 1", "signal 9"
  // The end of its standard error (the whole output when it is shorter than the cap),
  // and how many bytes it wrote in all.
  std::string errorOutput;
  std::size_t errorBytes = 0;
  // It was asked to stop (see runFfmpeg) and exited by itself after that: the output
  // was finished properly, whatever the exit code.
  bool stoppedOnRequest = false;
  // It was killed: cancelled, or it did not finish within the grace after a stop.
  bool killed = false;
};

// How long ffmpeg may take to finish after it was asked to stop before it is killed.
// Stuck in a read (a hung connection, a playlist that never moves on) it can ignore
// the request for minutes.
inline constexpr std::chrono::milliseconds kStopGrace{10000};

// How much of ffmpeg's error output is kept: far more than the diagnosis shows, and
// bounded, so that hours of warnings do not pile up in memory.
inline constexpr std::size_t kErrorOutputKept = 64 * 1024;

// How a run is ended from outside, besides ending by itself.
struct FfmpegControl {
  // Cancelling it kills the child at once: for work that may simply be dropped.
  utils::CancelToken cancel;
  // Cancelling it asks the child to finish its output ("q" on its standard input), and
  // kills it when it has not ended `grace` later. Not a signal: under a service manager
  // ffmpeg may get SIGTERM from the manager as well, and a second signal makes it drop
  // the end of its output (an MP4 without its index).
  utils::CancelToken stop;
  std::chrono::milliseconds grace = kStopGrace;
  // Added to the child's nice value: rewrites must not slow the recordings down.
  int niceness = 0;
};

// Runs `program` with `args` and waits for it. Standard input is a pipe that carries
// nothing but the stop request, standard output is the program's own, standard error
// goes both to the program's own and into the result. Either token already cancelled
// means the child is never started.
[[nodiscard]] FfmpegRun runFfmpeg(const std::string& program, const std::vector<std::string>& args,
                                  const FfmpegControl& control);

}  // namespace ombrix
