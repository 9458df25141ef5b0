// Detection control and the recordings table, as the page reaches them.
#include <chrono>
#include <mutex>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "core/detector/attempt_watch.h"

namespace ombrix {

Status App::StartDetection() {
  // A root token of its own: Stop cancels the workers one by one, so nothing else needs
  // to reach them.
  detector->Start(utils::CancelToken());
  // Detection probes every few seconds: keep the browser up between them.
  sharedBrowser().hold(true);
  return std::nullopt;
}

bool App::startDetectionAtLaunch(bool asked) {
  if (!asked && !GetSettings().AutoStart) return false;
  const char* why = asked ? "命令行参数 --start" : "设置了启动后自动开始录制";
  if (!CheckChromeInstalled().value("installed", false)) {
    OLOG("❌ 启动时未能开始录制（{}）：未检测到Chrome浏览器", why);
    return false;
  }
  OLOG("▶️ 启动时已自动开始录制（{}）", why);
  (void)StartDetection();
  return true;
}

Status App::StopDetection() {
  detector->Stop();
  // The browser ends once no probe has run for a while (or at exit).
  sharedBrowser().hold(false);
  return std::nullopt;
}

nlohmann::ordered_json App::GetDetectorStatus() {
  return {{"running", detector->isRunning()},
          {"monitoring", detector->watchedIds().size()},
          {"recording", detector->recordingList().size()}};
}

std::map<std::string, RecordingInfo> App::GetAllRecordings() {
  std::map<std::string, RecordingInfo> out;
  std::map<std::string, std::string> outputs;
  {
    std::shared_lock lock(mutex);
    const auto now = std::chrono::system_clock::now();
    for (const auto& [id, info] : recordings) {
      RecordingInfo copy = info;
      // A running recording's length, current to this call.
      if (copy.Status == "recording") {
        copy.Duration = std::chrono::duration_cast<std::chrono::seconds>(now - copy.StartTime).count();
        if (auto it = recordingOutputs.find(id); it != recordingOutputs.end()) outputs.emplace(id, it->second);
      }
      out.emplace(id, std::move(copy));
    }
  }
  // Its size as the files stand now, read outside the lock.
  for (const auto& [id, path] : outputs) out[id].FileSize = static_cast<std::int64_t>(recordedBytes(path));
  return out;
}

std::optional<RecordingInfo> App::GetRecordingInfo(const std::string& id) {
  std::shared_lock lock(mutex);
  auto it = recordings.find(id);
  if (it == recordings.end()) return std::nullopt;
  return it->second;
}

}  // namespace ombrix
