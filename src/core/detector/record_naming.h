#pragma once

#include <chrono>
#include <string>

#include "core/storage/records.h"

namespace ombrix {

// The folder under which all recordings are stored: `savePath`, or "video" in the
// working directory when it is empty.
[[nodiscard]] std::string recordSaveRoot(const AppSettings& settings);

// The anchor name made fit for a folder and file name: the characters \ / : * ? " < > |
// become "_", then only printable ASCII, CJK unified ideographs and the full-width
// parentheses are kept (invalid UTF-8 is dropped). Nothing left, or only dots and
// spaces (which would name the save root or its parent), gives "直播录制".
[[nodiscard]] std::string recordName(const std::string& anchorName);

// Local time as 2025-03-07_21-05-09.
[[nodiscard]] std::string recordStartStamp(std::chrono::system_clock::time_point when);

// "<name>_<stamp>.<format>", or "<name>_<stamp>_%03d.<format>" for segments (ffmpeg
// numbers them from 000).
[[nodiscard]] std::string recordFileName(const std::string& name, const std::string& stamp,
                                         const std::string& format, bool segmented);

}  // namespace ombrix
