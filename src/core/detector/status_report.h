#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ombrix {

// The status reporter's summary: "监测N个直播间，暂无录制", or "监测N个直播间，正在录制M个"
// followed by one line "\n  <name>: <seconds>s" per recording, in list order.
[[nodiscard]] std::string statusMessage(std::size_t monitoring,
                                        const std::vector<std::string>& recordingList,
                                        const std::map<std::string, std::int64_t>& recordingTimes,
                                        std::int64_t nowUnixSeconds);

}  // namespace ombrix
