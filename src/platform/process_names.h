#pragma once

namespace ombrix::platform {

// File name of the ffmpeg program on this OS.
inline constexpr const char* kFfmpegProgramName =
#ifdef _WIN32
    "ffmpeg.exe";
#else
    "ffmpeg";
#endif

// File name of ffprobe, which comes with ffmpeg.
inline constexpr const char* kFfprobeProgramName =
#ifdef _WIN32
    "ffprobe.exe";
#else
    "ffprobe";
#endif

}  // namespace ombrix::platform
