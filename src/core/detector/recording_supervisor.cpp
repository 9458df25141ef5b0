// The recording supervisor: keeps the record folder in place and watches free space
// (retention keeps room while the file grows).
#include <algorithm>
#include <chrono>

#include "core/detector/detector.h"
#include "core/detector/disk_check.h"
#include "core/log/logger.h"
#include "platform/file.h"

namespace ombrix {

namespace {

constexpr std::int64_t kRequiredWhileRecording = 524288000;  // 500 MiB

}  // namespace

void Detector::monitorRecording(const utils::CancelToken& cancel, const std::string& recordFolder,
                                const std::string& saveRoot, const utils::CancelToken& done) {
  const auto period = timings().supervision;
  // One token to wait on for both reasons to end. The callbacks may run on a thread
  // that holds the detector's lock (Stop): cancelling a local token takes none.
  utils::CancelToken wake;
  utils::CancelRegistration onCancel = cancel.onCancel([wake] { wake.cancel(); });
  utils::CancelRegistration onDone = done.onCancel([wake] { wake.cancel(); });

  auto nextTick = std::chrono::steady_clock::now() + period;
  while (!wake.waitFor(nextTick - std::chrono::steady_clock::now())) {
    // Ticks that a slow round missed are dropped, not made up in a burst.
    nextTick = std::max(nextTick + period, std::chrono::steady_clock::now());
    if (platform::fileState(recordFolder) == platform::FileState::kMissing) {
      OLOG("⚠️ 检测到录制目录被删除，正在尝试重建: {}", recordFolder);
      if (auto err = platform::createDirectories(recordFolder, 0755)) {
        OLOG("❌ 重建录制目录失败: {}", err->message());
      } else {
        OLOG("✅ 录制目录重建成功: {}", recordFolder);
      }
    }
    host_.keepRoom(saveRoot);
    if (!checkDiskSpace(saveRoot, kRequiredWhileRecording)) {
      host_.diskLow(saveRoot, kRequiredWhileRecording);
      OLOG("⚠️ 录制过程中磁盘空间不足，建议停止录制");
    }
  }
}

}  // namespace ombrix
