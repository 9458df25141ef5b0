#include "core/detector/attempt_watch.h"

#include <filesystem>
#include <string>

namespace ombrix {

AttemptStop watchAttempt(const AttemptLimits& limits, const std::function<std::uintmax_t()>& outputBytes,
                         const utils::CancelToken& done, const utils::CancelToken& stop) {
  using Clock = std::chrono::steady_clock;
  if (limits.maxDuration.count() <= 0 && limits.stallTimeout.count() <= 0) {
    while (!done.waitFor(std::chrono::hours(1))) {
    }
    return AttemptStop::kNone;
  }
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

std::uintmax_t recordedBytes(const std::string& outputPath) {
  namespace fs = std::filesystem;
  const fs::path path(outputPath);
  const std::string name = path.filename().string();
  const auto percent = name.find('%');
  std::error_code ec;
  if (percent == std::string::npos) {
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
  }
  const std::string prefix = name.substr(0, percent);
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0 || !entry.is_regular_file(ec)) continue;
    auto size = entry.file_size(ec);
    if (!ec) total += size;
  }
  return total;
}

}  // namespace ombrix
