// Detection control and the recordings table, as the page reaches them.
#include <chrono>
#include <mutex>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/detector/attempt_watch.h"

namespace ombrix {

Status App::StartDetection() {
  std::lock_guard control(detectionControl_);
  resumedAtLaunch_ = false;
  beginDetection();
  return std::nullopt;
}

void App::beginDetection() {
  // A root token of its own: Stop cancels the workers one by one, so nothing else needs
  // to reach them.
  detector->Start(utils::CancelToken());
  // Detection probes every few seconds: keep the browser up between them.
  sharedBrowser().hold(true);
  rememberDetection(true);
}

void App::rememberDetection(bool running) {
  if (auto error = detectionState_.save(running)) {
    OLOG("⚠️ 无法记录检测状态（{}）：下次启动时可能无法恢复检测", log::shown(error->message()));
  }
}

bool App::startDetectionAtLaunch(bool alwaysStart) {
  std::lock_guard control(detectionControl_);
  const DetectionAtStart setting = GetSettings().StartDetection;
  const char* why = "命令行参数 --start";
  bool resuming = false;
  if (!alwaysStart) {
    if (setting == DetectionAtStart::kAlways) {
      why = "设置了启动时总是开始检测";
    } else {
      auto wasRunning = detectionState_.wasRunning();
      if (!wasRunning) {
        OLOG("⚠️ 无法读取上次的检测状态（{}）：启动时不开始检测", log::shown(wasRunning.error().message()));
        return false;
      }
      if (!wasRunning.value()) return false;
      if (setting == DetectionAtStart::kNever) {
        OLOG("💡 上次退出时仍在检测，按设置启动时不开始检测：需要时请手动开始录制");
        return false;
      }
      why = "恢复上次状态：上次退出时仍在检测";
      resuming = true;
    }
  }
  if (!CheckChromeInstalled().value("installed", false)) {
    OLOG("❌ 启动时未能开始录制（{}）：未检测到Chrome浏览器", why);
    return false;
  }
  OLOG("▶️ 启动时已自动开始录制（{}）", why);
  resumedAtLaunch_ = resuming;
  beginDetection();
  return true;
}

Status App::StopDetection() {
  std::lock_guard control(detectionControl_);
  resumedAtLaunch_ = false;
  detector->Stop();
  // The word was about broadcasts this detection watched.
  overrides_.clearAll();
  // The browser ends once no probe has run for a while (or at exit).
  sharedBrowser().hold(false);
  // The user's Stop: the next launch does not resume.
  rememberDetection(false);
  return std::nullopt;
}

nlohmann::ordered_json App::GetDetectorStatus() {
  const bool running = detector->isRunning();
  nlohmann::ordered_json status = {{"running", running},
                                   {"monitoring", detector->watchedIds().size()},
                                   {"recording", detector->recordingList().size()}};
  // Only when it is so: the page then says that this run was resumed, not started here.
  if (running && resumedAtLaunch_) status["resumed"] = true;
  // The user's word on the current broadcasts, for the cards.
  status["recordNow"] = overrides_.recordingNow();
  status["skipped"] = overrides_.skipped();
  // Streamers whose checks keep failing, with why and since when.
  status["checks"] = checkHealth_.failing();
  // The follow feed's state while it is in use ("logged_out": the login has expired).
  const std::string feed = detector->followFeedStatus()["state"].get<std::string>();
  if (running && feed != "off" && feed != "no_login") status["followFeed"] = feed;
  return status;
}

nlohmann::ordered_json App::GetFollowFeed() {
  nlohmann::ordered_json out = detector->followFeedStatus();
  out["running"] = detector->isRunning();
  // Names beside the ids, so that the page can say whom to follow.
  nlohmann::ordered_json names = nlohmann::ordered_json::object();
  for (const Streamer& s : GetStreamers()) names[s.ID] = s.Name;
  out["names"] = std::move(names);
  return out;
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
