#include "core/media/media_duration.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/process_names.h"
#include "platform/utf8_path.h"

namespace ombrix {

std::string ffprobeBeside(const std::string& ffmpegPath) {
  const std::filesystem::path ffmpeg = platform::utf8Path(ffmpegPath);
  if (ffmpeg.has_parent_path()) {
    const std::string beside = platform::utf8String(ffmpeg.parent_path() / platform::kFfprobeProgramName);
    if (platform::fileState(beside) == platform::FileState::kExists) return beside;
  }
  return platform::kFfprobeProgramName;
}

std::optional<double> mediaDuration(const std::string& ffprobePath, const std::string& file,
                                    const utils::CancelToken& cancel, int niceness) {
  if (cancel.isCancelled()) return std::nullopt;
  platform::SpawnOptions options;
  // "file:" keeps a path with a colon from being read as a protocol.
  options.argv = {ffprobePath, "-v", "error", "-show_entries", "format=duration",
                  "-of", "default=noprint_wrappers=1:nokey=1", "file:" + file};
  options.stdoutTo = platform::Output::kPipe;
  options.stderrTo = platform::Output::kNull;
  options.niceness = niceness;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return std::nullopt;
  platform::PipeEnd out = child->takeStdout();
  std::string text;
  {
    utils::CancelRegistration killOnCancel = cancel.onCancel([&child] { child->kill(); });
    char buffer[256];
    for (;;) {
      auto n = out.readSome(buffer, sizeof buffer);
      if (!n.ok() || n.value() == 0) break;
      // A duration is one short line; anything longer is not one.
      if (text.size() < 4096) text.append(buffer, n.value());
    }
    if (!child->wait().success() || cancel.isCancelled()) return std::nullopt;
  }
  // Not strtod: the window sets the user's locale, whose decimal mark may be a comma.
  double seconds = 0;
  const char* first = text.data();
  const auto [end, error] = std::from_chars(first, first + text.size(), seconds);
  if (error != std::errc() || end == first || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace ombrix
