#include "core/detector/attempt_watch.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrix {

AttemptStop watchAttempt(const AttemptLimits& limits, const std::function<std::uintmax_t()>& outputBytes,
                         const utils::CancelToken& done, const utils::CancelToken& stop) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::uintmax_t largest = outputBytes();
  auto grewAt = started;
  while (!done.waitFor(limits.tick)) {
    const auto now = Clock::now();
    const std::uintmax_t bytes = outputBytes();
    if (bytes > largest) {
      largest = bytes;
      grewAt = now;
    }
    if (limits.maxDuration.count() > 0 && now - started >= limits.maxDuration) {
      stop.cancel();
      return AttemptStop::kLimit;
    }
    if (limits.stallTimeout.count() > 0 && now - grewAt >= limits.stallTimeout) {
      stop.cancel();
      return AttemptStop::kStall;
    }
  }
  return AttemptStop::kNone;
}

RecordedFiles recordedFiles(const std::string& outputPath) {
  namespace fs = std::filesystem;
  const fs::path path = platform::utf8Path(outputPath);
  const std::string name = platform::utf8String(path.filename());
  std::error_code ec;
  // Time slices are named "<stem>_%03d.<format>": the number is the one placeholder, at
  // the end. A '%' anywhere else is part of the streamer's name and matches only itself.
  static constexpr std::string_view kNumber = "_%03d.";
  const auto at = name.rfind(kNumber);
  if (at == std::string::npos || name.find_first_of("%.", at + kNumber.size()) != std::string::npos) {
    auto size = fs::file_size(path, ec);
    return ec ? RecordedFiles{} : RecordedFiles{size, 1};
  }
  const std::string prefix = name.substr(0, at + 1);
  const std::string suffix = name.substr(at + kNumber.size() - 1);
  auto isSlice = [&](const std::string& file) {
    if (file.size() < prefix.size() + 3 + suffix.size() || !file.starts_with(prefix) || !file.ends_with(suffix)) {
      return false;
    }
    const std::string_view number(file.data() + prefix.size(), file.size() - prefix.size() - suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  RecordedFiles total;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    if (!isSlice(platform::utf8String(entry.path().filename())) || !entry.is_regular_file(ec)) continue;
    auto size = entry.file_size(ec);
    if (ec) continue;
    total.bytes += size;
    ++total.files;
  }
  return total;
}

std::uintmax_t recordedBytes(const std::string& outputPath) { return recordedFiles(outputPath).bytes; }

}  // namespace ombrix
