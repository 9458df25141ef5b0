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
  // was finished properly, whatever the exit code (ffmpeg says 255 after SIGINT).
  bool stoppedOnRequest = false;
};

// How long ffmpeg may take to finish after it was asked to stop before it is killed.
// Stuck in a read (a hung connection, a playlist that never moves on) it can ignore
// the request for minutes.
inline constexpr std::chrono::milliseconds kStopGrace{10000};

// How much of ffmpeg's error output is kept: far more than the diagnosis shows, and
// bounded, so that hours of warnings do not pile up in memory.
inline constexpr std::size_t kErrorOutputKept = 64 * 1024;

// Runs `program` with `args` and waits for it. Standard input is empty, standard output
// is the program's own, standard error goes both to the program's own and into the
// result. Cancelling `cancel` kills the child at once; a token already cancelled means
// the child is never started. Cancelling `stop` asks the child to finish (SIGINT) and
// kills it when it has not ended `grace` later.
[[nodiscard]] FfmpegRun runFfmpeg(const std::string& program, const std::vector<std::string>& args,
                                  const utils::CancelToken& cancel, const utils::CancelToken& stop = {},
                                  std::chrono::milliseconds grace = kStopGrace);

}  // namespace ombrix
