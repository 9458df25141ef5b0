#pragma once

#include <chrono>
#include <string>

#include "core/storage/records.h"

namespace ombrix {

// The folder under which all recordings are stored: `savePath`, or when it is empty the
// default a missing data file gives (utils::defaultVideoDirectory), so that an empty or
// absent save path and no data file record, list and recover in the same folder.
[[nodiscard]] std::string recordSaveRoot(const AppSettings& settings);

// The anchor name made fit for a folder and file name: the characters \ / : * ? " < > |
// become "_", then only printable ASCII, CJK unified ideographs and the full-width
// parentheses are kept (invalid UTF-8 is dropped). Nothing left, or only dots and
// spaces (which would name the save root or its parent), gives "直播录制".
[[nodiscard]] std::string recordName(const std::string& anchorName);

// Local time as 2025-03-07_21-05-09.
[[nodiscard]] std::string recordStartStamp(std::chrono::system_clock::time_point when);

// "<name>_<stamp>", and "<name>_<stamp>_<copy>" from copy 2 on (for a name already taken).
[[nodiscard]] std::string recordFileStem(const std::string& name, const std::string& stamp, int copy = 1);

// "<name>_<stamp>.<format>", or "<name>_<stamp>_%03d.<format>" for segments (ffmpeg
// numbers them from 000), with the stem of `copy`.
[[nodiscard]] std::string recordFileName(const std::string& name, const std::string& stamp,
                                         const std::string& format, bool segmented, int copy = 1);

// Text as a literal part of ffmpeg's segment file template, where "%" starts a pattern:
// every "%" doubled.
[[nodiscard]] std::string escapeSegmentTemplate(const std::string& text);

}  // namespace ombrix
