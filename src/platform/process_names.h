#pragma once

namespace ombrix::platform {

// File name of the ffmpeg program on this OS.
inline constexpr const char* kFfmpegProgramName =
#ifdef _WIN32
    "ffmpeg.exe";
#else
    "ffmpeg";
#endif

}  // namespace ombrix::platform
