/*
 * Turns a finished MPEG-TS recording into the container its name promises, and decides what
 * becomes of the file when that does not work out. remuxRecording checks size and free room,
 * measures the input, lets ffmpeg write a temporary file, measures that, and only then renames it
 * over the original. Each exit is one of three outcomes: converted, left for the next start, or
 * kept as a transport stream. Cancellation is tested after each child process, before its result
 * is judged, because a killed child looks like a failed one.
 */
#include "core/media/remux.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "core/media/ffmpeg_run.h"
#include "core/media/media_duration.h"
#include "platform/disk_space.h"
#include "platform/utf8_path.h"

namespace ombrix {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Bytes in units of 2^30, as the log shows them.
double gigabytes(std::int64_t bytes) { return static_cast<double>(bytes) / 1073741824.0; }

// The last line of ffmpeg's error output, for the one failure line.
std::string lastLine(const std::string& output) {
  // Trailing line ends go first, otherwise the text after the last '\n' would be empty: "a\nb\n"
  // becomes "a\nb" and yields "b".
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  auto cut = text.find_last_of('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The stream copy. "file:" keeps a path with a colon from being read as a protocol.
// "-xerror": a damaged input stops the copy instead of ending it early as if the
// recording ended there.
std::vector<std::string> remuxArguments(const std::string& from, const std::string& to,
                                        const std::string& format) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-xerror", "-y",
                                   "-i", "file:" + from, "-map", "0", "-c", "copy"};
  if (format == "mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  // The format is named explicitly because the output is called ".part", an extension from which
  // ffmpeg cannot infer a container.
  args.insert(args.end(), {"-f", format, "file:" + to});
  return args;
}

// Keeps the transport stream under a name that says what it is.
RemuxOutcome keepAsTransportStream(const fs::path& path, const std::string& why) {
  fs::path ts = path;
  ts.replace_extension(".ts");
  std::error_code ec;
  // An existing ".ts" file is another recording as far as this code knows, and a rename could
  // replace it, so the rename is skipped.
  if (!fs::exists(ts, ec)) fs::rename(path, ts, ec);
  // A skipped rename leaves ec clear and ts present; only the check that path is gone tells that
  // case from a real rename.
  const bool renamed = !ec && fs::exists(ts, ec) && !fs::exists(path, ec);
  const fs::path kept = renamed ? ts : path;
  OLOG("⚠️ 转换封装失败，保留 MPEG-TS 文件: {} ({})", platform::utf8String(kept), why);
  return {platform::utf8String(kept), false, false};
}

std::optional<std::int64_t> platformFreeBytes(const std::string& folder) {
  return platform::queryDiskSpace(folder).freeBytes;
}

}  // namespace

bool wantsRemux(const std::string& recordFormat, bool segmented, bool remuxSetting) {
  // Segments are written in their own format by ffmpeg's segment muxer, so just the single file,
  // which is MPEG-TS under any name, needs a rewrite.
  if (!remuxSetting || segmented) return false;
  const std::string format = lower(recordFormat);
  return format == "mp4" || format == "flv";
}

RemuxOutcome remuxRecording(const RemuxOptions& options, const std::string& path,
                            const std::string& recordFormat, const utils::CancelToken& cancel) {
  const fs::path file = platform::utf8Path(path);
  std::error_code ec;
  const auto size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
  // file_size returns the largest value on failure, not 0, so ec has to be looked at as well.
  if (size == 0 || ec) return {path, false, false};
  auto leaveForNextStart = [&](const std::string& why) {
    OLOG("⏸️ 暂不转换封装，下次启动时再转换: {} ({})", path, why);
    return RemuxOutcome{path, false, true};
  };

  const auto freeBytes = options.freeBytes ? options.freeBytes : platformFreeBytes;
  // Input and output exist side by side until the rename, hence the full input size: a 3 GiB
  // recording needs 4 GiB free, and with 3.5 GiB it is deferred.
  const auto needed = static_cast<std::int64_t>(size) + kRemuxHeadroom;
  if (const auto free = freeBytes(platform::utf8String(file.parent_path())); free && *free < needed) {
    return leaveForNextStart(fmt::format("磁盘空间不足: 可用 {:.2f}GB, 需要 {:.2f}GB", gigabytes(*free),
                                         gigabytes(needed)));
  }

  const std::string format = lower(recordFormat);
  fs::path temp = file;
  temp += ".part";
  const std::optional<double> inputSeconds = mediaDuration(options.ffprobePath, path, cancel, kRemuxNiceness);
  // mediaDuration also returns nullopt when cancelled, so this test must precede the next one, or
  // closing the program would rename the file to ".ts" instead of deferring it.
  if (cancel.isCancelled()) return leaveForNextStart("程序正在退出");
  if (!inputSeconds) return keepAsTransportStream(file, "无法读取录制时长");

  const FfmpegRun run = runFfmpeg(options.ffmpegPath, remuxArguments(path, platform::utf8String(temp), format),
                                  FfmpegControl{.cancel = cancel, .niceness = kRemuxNiceness});
  // Overwrites the shared ec, so an error message has to be copied into why before this is called.
  auto dropTemp = [&] { fs::remove(temp, ec); };
  if (cancel.isCancelled()) {
    dropTemp();
    return leaveForNextStart("程序正在退出");
  }
  std::string why;
  if (!run.success) {
    why = run.error;
    if (const std::string last = lastLine(run.errorOutput); !last.empty()) why += ": " + last;
  } else if (!fs::is_regular_file(temp, ec) || fs::file_size(temp, ec) == 0 || ec) {
    why = "没有输出";
  } else if (const auto outputSeconds = mediaDuration(options.ffprobePath, platform::utf8String(temp), cancel, kRemuxNiceness);
             cancel.isCancelled()) {
    dropTemp();
    return leaveForNextStart("程序正在退出");
  } else if (!outputSeconds) {
    // outputSeconds was declared in the condition of the branch above and stays in scope for the
    // rest of the chain.
    why = "无法读取转换后的时长";
  } else if (std::fabs(*outputSeconds - *inputSeconds) > kRemuxDurationTolerance) {
    // With a tolerance of 2.0, an input of 3600.0 s and an output of 3598.5 s pass, while 3597.0 s
    // ends here.
    why = fmt::format("时长不符: 原文件 {:.1f} 秒, 转换后 {:.1f} 秒", *inputSeconds, *outputSeconds);
  } else {
    // The original is still untouched at this point; the temporary file lies in the same folder,
    // so the rename does not have to cross volumes.
    fs::rename(temp, file, ec);
    if (!ec) {
      if (options.leftover) {
        OLOG("🩹 已将上次未转换的录制转换为 {} 封装: {}", format, path);
      } else {
        OLOG("🔄 已转换为 {} 封装: {}", format, path);
      }
      return {path, true, false};
    }
    why = "重命名失败: " + ec.message();
  }
  dropTemp();
  return keepAsTransportStream(file, why);
}

}  // namespace ombrix
