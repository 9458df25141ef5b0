#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ombrix::douyin {

// Bounds for the copies of user pages that showed a nickname but no live room. An
// offline streamer is probed every cycle; unbounded, the ~1 MB copies would fill the disk.
struct DiagnosticPageLimits {
  std::chrono::seconds perStreamer{600};  // at most one copy per nickname within this time
  std::size_t kept = 20;                  // only the newest this many copies stay
};

// Writes `page` into `folder` (empty: the working directory) as
// "debug_<nickname>_<unix seconds>.html" (diagnosticFileName), unless a copy for the same
// nickname is stamped within limits.perStreamer of `now`; then removes the earlier copies
// but the newest limits.kept - 1, newest by the stamp in the name. The copies on disk count,
// so the bounds hold across restarts; other files are never touched. Returns the file
// name written, or nullopt when none was (skipped or failed). Safe from any thread.
[[nodiscard]] std::optional<std::string> keepDiagnosticPage(const std::string& folder,
                                                            const std::string& nickname,
                                                            const std::string& page,
                                                            std::chrono::system_clock::time_point now,
                                                            const DiagnosticPageLimits& limits = {});

// keepDiagnosticPage in the working directory at the current time; logs
// "🐛 调试信息已保存到: <name>" when a copy was written.
void saveDiagnosticPage(const std::string& nickname, const std::string& page);

}  // namespace ombrix::douyin
