#pragma once

#include <string>

#include "core/utils/cancel_token.h"

namespace ombrix {

// Whether a finished recording gets rewritten into the container its name says: a
// single file (not segments) whose format is mp4 or flv, with the remux setting on.
[[nodiscard]] bool wantsRemux(const std::string& recordFormat, bool segmented, bool remuxSetting);

// Where a finished single-file recording ended up.
struct RemuxOutcome {
  std::string path;     // the file now holding the recording
  bool remuxed = false; // rewritten into its container
};

// Rewrites the MPEG-TS file at `path` by stream copy into `recordFormat` (MP4 with its
// index at the front) through a temporary file beside it, renamed over it. On failure
// the transport stream is kept, renamed to ".ts" (unless that name is taken), and one
// line says why. A missing or empty file is left as it is. Cancelling `cancel` kills
// the conversion, which then counts as failed.
[[nodiscard]] RemuxOutcome remuxRecording(const std::string& ffmpegPath, const std::string& path,
                                          const std::string& recordFormat, const utils::CancelToken& cancel);

}  // namespace ombrix
