#include "core/log/log_pruning.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"

namespace ombrix::log {

namespace {

namespace fs = std::filesystem;

// `text` is `prefix`, then the digits and dashes of `shape` ('9' a digit), then `suffix`.
bool hasShape(std::string_view text, std::string_view prefix, std::string_view shape,
              std::string_view suffix) {
  if (text.size() != prefix.size() + shape.size() + suffix.size()) return false;
  if (!text.starts_with(prefix) || !text.ends_with(suffix)) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = text[prefix.size() + i];
    if (shape[i] == '9' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return true;
}

}  // namespace

LogRetention LogRetention::of(std::int64_t keepDays, std::int64_t maxTotalMb) {
  constexpr std::int64_t kMaxDays = 1'000'000;         // far beyond any disk's life
  constexpr std::int64_t kMaxMb = std::int64_t{1} << 40;  // an exbibyte
  LogRetention r;
  r.maxAge = std::chrono::hours(24 * std::clamp<std::int64_t>(keepDays, 0, kMaxDays));
  r.maxTotalBytes = static_cast<std::uintmax_t>(std::clamp<std::int64_t>(maxTotalMb, 0, kMaxMb)) << 20;
  return r;
}

bool isLogFileName(std::string_view name) {
  return hasShape(name, "app_", "99999999", ".log") ||
         hasShape(name, "ombrix-recorder-", "9999-99-99", ".log");
}

PruneOutcome pruneLogFolder(const std::string& dir, std::string_view inUse,
                            const LogRetention& retention,
                            std::chrono::system_clock::time_point now) {
  struct Candidate {
    fs::path path;
    std::string name;
    fs::file_time_type written;
    std::uintmax_t bytes = 0;
  };
  PruneOutcome out;
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(platform::utf8Path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    std::string name = platform::utf8String(it->path().filename());
    if (!isLogFileName(name)) continue;
    std::uintmax_t bytes = it->file_size(entryError);
    if (entryError) continue;
    fs::file_time_type written = it->last_write_time(entryError);
    if (entryError) continue;
    out.keptBytes += bytes;
    if (name == inUse) continue;
    candidates.push_back({it->path(), std::move(name), written, bytes});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });

  const bool ageLimit = retention.maxAge.count() > 0;
  const auto cutoff = std::chrono::file_clock::from_sys(now) - retention.maxAge;
  for (const Candidate& c : candidates) {
    bool tooOld = ageLimit && c.written < cutoff;
    bool tooMuch = retention.maxTotalBytes > 0 && out.keptBytes > retention.maxTotalBytes;
    // Oldest first: once a file is young enough and the rest fit, so do all after it.
    if (!tooOld && !tooMuch) break;
    std::error_code removeError;
    bool removed = fs::remove(c.path, removeError);
    if (removeError) {
      out.failures.push_back(platform::utf8String(c.path) + ": " + removeError.message());
      continue;
    }
    out.keptBytes -= c.bytes;  // also when another process removed it first
    if (removed) out.removed.push_back({platform::utf8String(c.path), c.bytes});
  }
  return out;
}

}  // namespace ombrix::log
