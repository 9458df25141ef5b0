#pragma once

#include <chrono>
#include <string>

namespace ombrix {

// Why a recording could not start, as the card shows it: what went wrong and what to do.
// The texts are the program's own, in Chinese; the log keeps the details.
namespace record_failure {

[[nodiscard]] std::string unsupportedAddress();
[[nodiscard]] std::string lowDiskSpace();
[[nodiscard]] std::string folderNotCreated(const std::string& why);
[[nodiscard]] std::string ffmpegMissing(const std::string& program);
// A run of ffmpeg that ended without recording: read from its error output, else its error.
[[nodiscard]] std::string failedRun(const std::string& errorOutput, const std::string& error);

}  // namespace record_failure

// How long the next attempt waits after the `failedInARow`-th recording in a row that
// could not start: the cycle's pause, doubled with each failure, at most ten minutes. A
// save path that cannot be written or a stream that refuses us is not asked every few
// seconds for as long as the broadcast lasts.
[[nodiscard]] std::chrono::milliseconds recordRetryDelay(std::chrono::milliseconds pause, int failedInARow);

}  // namespace ombrix
