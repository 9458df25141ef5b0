#include "core/detector/recording_info.h"

#include "core/utils/time_format.h"

namespace ombrix {

nlohmann::ordered_json toJson(const RecordingInfo& info) {
  return nlohmann::ordered_json{{"streamerId", info.StreamerID},
                                {"startTime", utils::formatRfc3339(info.StartTime)},
                                {"duration", info.Duration},
                                {"fileSize", info.FileSize},
                                {"status", info.Status}};
}

}  // namespace ombrix
