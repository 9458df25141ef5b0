#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/streamer_settings.h"

namespace ombrix {

// The ranges the page's settings must keep, in seconds.
inline constexpr std::int64_t kMinDetectionInterval = 5;
inline constexpr std::int64_t kMaxDetectionInterval = 60;

// The members of the page's settings that `given` holds, checked before they are
// stored: the interval a whole number 5..60, the slice and limit durations whole numbers
// 0..kMaxDurationSetting, the quality, format and start-up detection (resume, always,
// never) among those offered, and the save path
// usable (checkSavePath). The first problem found, in Chinese, or none. Members it does
// not know are left to the store.
[[nodiscard]] Status checkSettings(const nlohmann::json& given);

// One streamer's own recording settings as the page sends them: an object with any of
// recordQuality, recordFormat (among those offered) and sliceDuration (a whole number
// 0..kMaxDurationSetting), each null for "the global value". Anything else is refused,
// the first problem said in Chinese.
[[nodiscard]] Status checkStreamerSettings(const nlohmann::json& given);

// A folder recordings can go to: it exists or can be created, and a file can be written
// in it (one is written and removed). Empty text stands for the default folder and is
// not checked here.
[[nodiscard]] Status checkSavePath(const std::string& path);

}  // namespace ombrix
