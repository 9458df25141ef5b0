#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/storage/records.h"

namespace ombrix {

// The recording settings the page offers, for all streamers and for one.
inline constexpr std::array<std::string_view, 5> kRecordQualities = {"原画", "蓝光", "超清", "高清", "标清"};
inline constexpr std::array<std::string_view, 3> kRecordFormats = {"ts", "mp4", "flv"};
// Slices and the duration limit: 0 (off) up to thirty days, in seconds.
inline constexpr std::int64_t kMaxDurationSetting = 30LL * 24 * 3600;

[[nodiscard]] bool isOfferedQuality(std::string_view quality);
[[nodiscard]] bool isOfferedFormat(std::string_view format);

// The settings a recording of `streamer` uses: its own quality, format and slice
// duration where it has them, the global ones otherwise. A value of its own that is not
// among those offered (a data file edited by hand) is passed over: the format becomes
// part of a file name and of ffmpeg's arguments.
[[nodiscard]] AppSettings recordingSettingsFor(AppSettings global, const Streamer& streamer);

// Whether the streamer has any recording setting of its own.
[[nodiscard]] bool hasOwnRecordingSettings(const Streamer& streamer);

}  // namespace ombrix
