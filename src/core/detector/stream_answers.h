#pragma once

#include <chrono>
#include <string>

#include "core/detector/record_source.h"
#include "core/detector/stream_check.h"
#include "core/utils/cancel_token.h"

namespace ombrix {

// What a look at a stream address found.
struct StreamAnswer {
  bool answers = false;
  bool cancelled = false;  // cut short by the token: says nothing about the address
  std::string reason;      // why not, for the log (empty when it answers)
};

// Whether `source` still serves a live stream, asked of the stream's own server, not of
// Douyin's pages: it spends nothing of the request budget, so it may be asked while a
// pause holds every page read. HLS: the playlist answers, lists a segment and has no end
// marker (a finished broadcast does). FLV: the answer is 2xx and begins with the FLV
// signature; only its first bytes are read. Within `budget`; blocks the calling thread,
// and cancelling `cancel` ends it within moments. Holds no lock.
[[nodiscard]] StreamAnswer checkStreamAnswers(const RecordSource& source, const utils::CancelToken& cancel,
                                              std::chrono::milliseconds budget = kHlsCheckBudget);

}  // namespace ombrix
