/*
 * Turns a recording attempt into ordered JSON, where the status string decides which optional keys
 * are added.
 */
#include "core/detector/recording_info.h"

#include "core/utils/time_format.h"

namespace ombrix {

nlohmann::ordered_json toJson(const RecordingInfo& info) {
  nlohmann::ordered_json out{{"streamerId", info.StreamerID},
                             {"startTime", utils::formatRfc3339(info.StartTime)},
                             {"duration", info.Duration},
                             {"fileSize", info.FileSize},
                             {"status", info.Status}};
  if (info.Status == "failed") {
    out["reason"] = info.Reason;
    out["retryTime"] = utils::formatRfc3339(info.RetryTime);
  }
  // The test is >= 0, so a told count of 0 is sent while -1 leaves the key out.
  if (info.Status == "recording" && info.Viewers >= 0) out["viewers"] = info.Viewers;
  return out;
}

}  // namespace ombrix
