#pragma once

#include <cstddef>
#include <string>

namespace ombrix {

// What the log needs to explain a failed ffmpeg run.
struct FailedRun {
  std::string error;        // why it failed
  double elapsedSeconds = 0;
  std::string recordUrl;
  std::string outputPath;
  std::string errorOutput;  // the end of ffmpeg's standard error
  std::size_t errorBytes = 0;  // its whole length
  std::string saveRoot;
  std::string recordFolder;
  std::string ffmpegPath;
};

// The error output as the log shows it: whole up to 2000 bytes, else "..." and its last
// 2000 bytes (the cut counts bytes and may split a character).
[[nodiscard]] std::string errorOutputTail(const std::string& errorOutput, std::size_t errorBytes);

// Writes the diagnosis of a failed run to the log: the error and addresses, the error
// output with hints from its keywords, the free space, a vanished record folder, and
// what a very short run suggests.
void diagnoseFailedRun(const FailedRun& run);

}  // namespace ombrix
