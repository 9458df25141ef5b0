#include "core/detector/detector.h"

#include <mutex>

#include "core/log/logger.h"
#include "core/utils/helper.h"
#include "platform/file.h"
#include "platform/process_names.h"

namespace ombrix {

bool Detector::isRunning() const {
  std::shared_lock lock(mutex_);
  return isRunning_;
}

std::unique_ptr<Detector> NewDetector(App& app) {
  std::string candidate = utils::joinPath(utils::GetAppDir(), platform::kFfmpegProgramName);
  if (platform::fileState(candidate) == platform::FileState::kMissing) {
    OLOG("警告: 应用目录下未找到 ffmpeg ({})，将尝试使用系统 ffmpeg", candidate);
    return std::unique_ptr<Detector>(new Detector(app, platform::kFfmpegProgramName));
  }
  OLOG("使用 ffmpeg 路径: {}", candidate);
  return std::unique_ptr<Detector>(new Detector(app, candidate));
}

}  // namespace ombrix
