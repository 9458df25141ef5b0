#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// The user agent ffmpeg presents to the stream server.
inline constexpr const char* kRecordUserAgent =
    "Mozilla/5.0 (Linux; Android 11; SAMSUNG SM-G973U) AppleWebKit/537.36 (KHTML, like Gecko) "
    "SamsungBrowser/14.2 Chrome/87.0.4280.141 Mobile Safari/537.36";

// ffmpeg's arguments (without the program) for one recording: a stream copy into one
// MPEG-TS file when `sliceDuration` is 0 or less (43 arguments), else into numbered
// segments of `sliceDuration` seconds in `recordFormat` (49 arguments). `outputPath` is
// passed as it stands; for segments it is ffmpeg's file template (RecordOutput).
// `httpProxy`: an http:// proxy the stream is read through (-http_proxy, two arguments
// more); empty: directly.
[[nodiscard]] std::vector<std::string> ffmpegArguments(const std::string& recordUrl,
                                                       const std::string& outputPath,
                                                       std::int64_t sliceDuration,
                                                       const std::string& recordFormat,
                                                       const std::string& httpProxy = {});

// The list as the log shows it: "[a b c]", a proxy's credentials masked.
[[nodiscard]] std::string formatArgumentList(const std::vector<std::string>& args);

// Whether an address may be handed to ffmpeg: http, https, rtmp or rtmps only. Anything
// else (file:, a bare path, an option-like text) could make ffmpeg read local files.
[[nodiscard]] bool isRecordableUrl(const std::string& url);

}  // namespace ombrix
