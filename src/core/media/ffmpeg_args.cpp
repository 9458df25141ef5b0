/*
 * Builds the argument list for a recording, renders such a list as log text, and tests an address
 * by its scheme. The functions share no state; formatArgumentList relies on ffmpegArguments
 * putting the proxy address directly after its "-http_proxy" flag, because that is how it finds
 * the value to mask.
 */
#include "core/media/ffmpeg_args.h"

#include <algorithm>
#include <cctype>

namespace ombrix {

std::vector<std::string> ffmpegArguments(const std::string& recordUrl,
                                         const std::string& outputPath,
                                         std::int64_t sliceDuration,
                                         const std::string& recordFormat,
                                         const std::string& httpProxy) {
  // The options after "-i" apply to the output, and the two "-reconnect" flags carry no
  // value: ffmpeg accepts the line as it stands, and recordings depend on exactly it.
  std::vector<std::string> args = {
      "-y", "-v", "warning", "-rw_timeout", "15000000", "-loglevel", "warning", "-hide_banner",
      "-user_agent", kRecordUserAgent,
      "-protocol_whitelist", "rtmp,crypto,file,http,https,tcp,tls,udp,rtp",
      "-thread_queue_size", "1024", "-analyzeduration", "2147483647", "-probesize", "2147483647",
      "-fflags", "+discardcorrupt", "-i", recordUrl,
      "-bufsize", "10000k", "-sn", "-dn", "-reconnect_delay_max", "30", "-reconnect_streamed",
      "-reconnect_at_eof", "-max_muxing_queue_size", "64", "-correct_ts_overflow", "1"};
  if (!httpProxy.empty()) {
    // An input option: before the "-i".
    const auto input = std::find(args.begin(), args.end(), "-i");
    // The search stops at the first "-i", which stands before recordUrl, so the text of the
    // address cannot be mistaken for it.
    args.insert(input, {"-http_proxy", httpProxy});
  }
  if (sliceDuration <= 0) {
    // Always MPEG-TS: the format only names the extension.
    args.insert(args.end(), {"-map", "0", "-c:v", "copy", "-c:a", "copy", "-f", "mpegts", outputPath});
  } else {
    // Here the audio is encoded to AAC while the video is still copied, and recordFormat picks the
    // real container of the segments.
    args.insert(args.end(), {"-c:v", "copy", "-c:a", "aac", "-map", "0", "-f", "segment",
                             "-segment_time", std::to_string(sliceDuration), "-segment_format",
                             recordFormat, "-reset_timestamps", "1", outputPath});
  }
  return args;
}

std::string formatArgumentList(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    const std::size_t scheme = args[i].find("://");
    const std::size_t at = args[i].rfind('@');
    if (i > 0 && args[i - 1] == "-http_proxy" && scheme != std::string::npos && at != std::string::npos && at > scheme) {
      out += args[i].substr(0, scheme + 3) + "***" + args[i].substr(at);  // never the credentials
      continue;
    }
    out += args[i];
  }
  return out + "]";
}

bool isRecordableUrl(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "rtmp" || scheme == "rtmps";
}

}  // namespace ombrix
