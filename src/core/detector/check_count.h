#pragma once

#include <string>

#include "core/detector/detector_host.h"
#include "core/detector/watch_probe.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// Counts one check on the host's metrics, when it has them: by the door that told the
// streamer's state and how it went ("good": a state was read; "blocked": Douyin refused
// the read; "broken": nothing could be read), and for the go-live timing whether it saw
// the streamer live or offline. A check ended by `cancel` counts nothing.
void countCheck(DetectorHost& host, const std::string& streamerId, const WatchProbe& probe,
                const utils::CancelToken& cancel);

}  // namespace ombrix
