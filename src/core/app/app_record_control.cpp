// One streamer's recording by the user's word, beside its strategy: 立即录制 and
// 停止本次录制 on its card.
#include <mutex>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "core/log/shown.h"

namespace ombrix {

Status App::RecordNow(const std::string& id) {
  auto streamer = findStreamer(id);
  if (!streamer) return Error("主播不在列表中");
  if (!detector->isRunning()) return Error("检测未开始：请先点击「开始录制」，再立即录制");
  if (streamer->RecordStrategy == "auto") {
    // Stopped for this broadcast earlier: recorded again from the next check.
    overrides_.clear(id);
    OLOG("主播 {} 本次直播恢复录制", log::shown(streamer->Name));
    return std::nullopt;
  }
  // Watched from the monitor's next pass until it is seen offline; recorded while live.
  overrides_.recordNow(id);
  OLOG("主播 {} 立即录制（本次直播）", log::shown(streamer->Name));
  return std::nullopt;
}

Status App::StopRecording(const std::string& id) {
  auto streamer = findStreamer(id);
  if (!streamer) return Error("主播不在列表中");
  {
    std::shared_lock lock(mutex);
    auto it = recordings.find(id);
    if (it == recordings.end() || it->second.Status != "recording") return Error("没有正在进行的录制");
  }
  if (streamer->RecordStrategy == "auto") {
    // Still checked, so that the next broadcast is recorded again.
    overrides_.skipBroadcast(id);
  } else {
    overrides_.clear(id);
  }
  // At once: ffmpeg is asked to finish its file, which stays where it is.
  (void)detector->stopWatching(id);
  OLOG("主播 {} 已停止本次录制（已录制的文件保留）", log::shown(streamer->Name));
  return std::nullopt;
}

}  // namespace ombrix
