/*
 * Rewrites a finished MPEG-TS recording into the container of its format by running ffmpeg with a
 * stream copy. The result goes to a temporary file that replaces the recording only after ffmpeg
 * succeeded and left bytes, so the original stays whole until the rename. A failure at any of
 * these steps removes the temporary file and keeps the transport stream, under a ".ts" name where
 * that is free.
 */
#include "core/detector/remux.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "core/detector/ffmpeg_run.h"
#include "core/log/logger.h"

namespace ombrix {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The last line of ffmpeg's error output, for the one failure line.
std::string lastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends are already gone, so "a\nb\n" gives "b" and not an empty line.
  auto cut = text.find_last_of('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The stream copy. "file:" keeps a path with a colon from being read as a protocol.
std::vector<std::string> remuxArguments(const std::string& from, const std::string& to,
                                        const std::string& format) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                   "-i", "file:" + from, "-map", "0", "-c", "copy"};
  if (format == "mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  // The target ends in ".part", which tells ffmpeg no format, so -f has to name it.
  args.insert(args.end(), {"-f", format, "file:" + to});
  return args;
}

// Keeps the transport stream under a name that says what it is.
RemuxOutcome keepAsTransportStream(const fs::path& path, const std::string& why) {
  fs::path ts = path;
  ts.replace_extension(".ts");
  std::error_code ec;
  if (!fs::exists(ts, ec)) fs::rename(path, ts, ec);
  // When the ".ts" name was taken, no rename ran and ec is clear; only the original still being
  // there shows that the recording kept its old name.
  const bool renamed = !ec && fs::exists(ts, ec) && !fs::exists(path, ec);
  const fs::path kept = renamed ? ts : path;
  OLOG("⚠️ 转换封装失败，保留 MPEG-TS 文件: {} ({})", kept.string(), why);
  return {kept.string(), false};
}

}  // namespace

bool wantsRemux(const std::string& recordFormat, bool segmented, bool remuxSetting) {
  if (!remuxSetting || segmented) return false;
  const std::string format = lower(recordFormat);
  return format == "mp4" || format == "flv";
}

RemuxOutcome remuxRecording(const std::string& ffmpegPath, const std::string& path,
                            const std::string& recordFormat, const utils::CancelToken& cancel) {
  const fs::path file(path);
  std::error_code ec;
  // On an error file_size returns the largest value, not 0, so ec is tested after it.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0 || ec) return {path, false};

  const std::string format = lower(recordFormat);
  fs::path temp = file;
  temp += ".part";
  FfmpegRun run = runFfmpeg(ffmpegPath, remuxArguments(path, temp.string(), format), cancel);
  std::string why;
  if (!run.success) {
    why = run.error;
    if (const std::string last = lastLine(run.errorOutput); !last.empty()) why += ": " + last;
  } else if (!fs::is_regular_file(temp, ec) || fs::file_size(temp, ec) == 0 || ec) {
    why = "没有输出";
  } else {
    fs::rename(temp, file, ec);
    if (!ec) {
      OLOG("🔄 已转换为 {} 封装: {}", format, path);
      return {path, true};
    }
    // The message is taken here because the remove below overwrites ec.
    why = "重命名失败: " + ec.message();
  }
  fs::remove(temp, ec);
  return keepAsTransportStream(file, why);
}

}  // namespace ombrix
