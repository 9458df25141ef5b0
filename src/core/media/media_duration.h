#pragma once

#include <optional>
#include <string>

#include "core/utils/cancel_token.h"

namespace ombrix {

// ffprobe beside `ffmpegPath` when that is a path and ffprobe is there, else the bare
// name looked up on the search path.
[[nodiscard]] std::string ffprobeBeside(const std::string& ffmpegPath);

// The duration of a media file in seconds, as ffprobe reports it for the container
// (for a transport stream: from the first and the last timestamps). nullopt when ffprobe
// cannot run or read the file, or says none. Cancelling `cancel` kills ffprobe.
[[nodiscard]] std::optional<double> mediaDuration(const std::string& ffprobePath, const std::string& file,
                                                  const utils::CancelToken& cancel, int niceness = 0);

}  // namespace ombrix
