#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/detector/record_source.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// Why a recording attempt was asked to end before ffmpeg ended it by itself.
enum class AttemptStop {
  kNone,   // not asked
  kLimit,  // it has run limitDuration seconds
  kStall,  // its output has not grown for the stall time-out
  kBroadcastEnded,  // the live chat said that the broadcast ended
};

// What one recording attempt came to, for the watch worker's next step.
struct RecordOutcome {
  bool ran = false;             // ffmpeg was started
  bool success = false;         // the table says "completed"
  double seconds = 0;           // how long ffmpeg ran
  std::uintmax_t bytes = 0;     // what it wrote
  AttemptStop stop = AttemptStop::kNone;
  std::string failure;          // why it did not record, for the card; empty when it did or was stopped
  std::optional<RecordSource> source;  // the address ffmpeg last read; none when it was not started
};

struct AttemptLimits {
  std::chrono::milliseconds maxDuration{0};   // 0: no limit
  std::chrono::milliseconds stallTimeout{0};  // 0: no watchdog
  std::chrono::milliseconds tick{1000};       // how often the output is measured
};

// Beside a running ffmpeg: measures its output every tick and cancels `stop` once the
// attempt has run `maxDuration`, or its output has not grown for `stallTimeout` (the
// time ffmpeg spends reading the stream before its first write counts too). Returns
// once `done` is cancelled, with the reason it cancelled `stop`, if it did. Runs on a
// thread of the recording's own.
[[nodiscard]] AttemptStop watchAttempt(const AttemptLimits& limits,
                                       const std::function<std::uintmax_t()>& outputBytes,
                                       const utils::CancelToken& done, const utils::CancelToken& stop);

// The bytes ffmpeg has written so far for the output `outputPath`: the file itself, or
// for segments (a pattern with "%") every file in its folder whose name begins like the
// pattern's up to its first "%".
[[nodiscard]] std::uintmax_t recordedBytes(const std::string& outputPath);

// The same with the number of files: 1 for a single file that is there, the slices
// written so far for segments.
struct RecordedFiles {
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
};
[[nodiscard]] RecordedFiles recordedFiles(const std::string& outputPath);

}  // namespace ombrix
