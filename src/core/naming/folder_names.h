#pragma once

#include <string>

namespace ombrix {

// The folder name the file-manager action uses for a streamer: the characters a file
// name cannot hold, and "&", replaced by "_". A name made only of dots and spaces ("..")
// would leave the save root, so it takes the recorder's fallback folder instead.
[[nodiscard]] std::string streamerFolderName(const std::string& name);

// True when `name` is non-empty and consists only of dots and spaces.
[[nodiscard]] bool onlyDotsAndSpaces(const std::string& name);

// The folder that holds recordings whose anchor name cleans to nothing usable.
inline constexpr const char* kFallbackRecordFolder = "直播录制";

}  // namespace ombrix
