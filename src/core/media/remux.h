#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/utils/cancel_token.h"

namespace ombrix {

// Whether a finished recording gets rewritten into the container its name says: a
// single file (not segments) whose format is mp4 or flv, with the remux setting on.
[[nodiscard]] bool wantsRemux(const std::string& recordFormat, bool segmented, bool remuxSetting);

// Free room a rewrite needs besides the size of its input: the rewrite must never fill
// the disk under a recording that runs beside it.
inline constexpr std::int64_t kRemuxHeadroom = 1073741824;  // 1 GiB
// How far the output's duration may be from the input's for the output to replace it.
inline constexpr double kRemuxDurationTolerance = 2.0;
// Added to ffmpeg's and ffprobe's nice value during a rewrite.
inline constexpr int kRemuxNiceness = 10;

struct RemuxOptions {
  std::string ffmpegPath;
  std::string ffprobePath;  // see ffprobeBeside
  // Bytes free for this user on the volume of a folder; nullopt when unknown (the
  // rewrite then goes ahead). The platform's answer unless replaced.
  std::function<std::optional<std::int64_t>(const std::string& folder)> freeBytes;
  // The file is left over from an earlier run of the program: said in the success line.
  bool leftover = false;
};

// Where a finished single-file recording ended up.
struct RemuxOutcome {
  std::string path;      // the file now holding the recording
  bool remuxed = false;  // rewritten into its container
  // Not tried, or abandoned, with the file left as it was (a transport stream under the
  // container's name) for the rewrite at the next start: too little room, the program
  // closing.
  bool deferred = false;
};

// Rewrites the MPEG-TS file at `path` by stream copy into `recordFormat` (MP4 with its
// index at the front) through a temporary file "<path>.part" beside it, renamed over it
// once ffmpeg has succeeded (it stops at the first error in its input) and the output
// lasts as long as the input (within kRemuxDurationTolerance, both measured by ffprobe).
// Otherwise the transport stream is kept, renamed to ".ts" (unless that name is taken),
// and one line says why. It starts only with the input's size plus kRemuxHeadroom free.
// A missing or empty file is left as it is. Cancelling `cancel` kills the conversion and
// leaves the file as it was. One log line in every case but the empty file.
[[nodiscard]] RemuxOutcome remuxRecording(const RemuxOptions& options, const std::string& path,
                                          const std::string& recordFormat, const utils::CancelToken& cancel);

}  // namespace ombrix
