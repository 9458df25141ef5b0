// The detector's view of the application object.
#include "core/app/app_detector_host.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/app/app.h"
#include "core/detector/attempt_watch.h"
#include "core/log/logger.h"
#include "core/notify/notice.h"
#include "platform/disk_space.h"
#include "platform/utf8_path.h"

namespace ombrix {

AppDetectorHost::AppDetectorHost(App& app) : app_(app) {}

void AppDetectorHost::applyConfig() {
  const config::DetectorSettings& d = config::current()->detector;
  app_.routes().use(config::current()->network.allProxies());
  app_.routes().configure(d.pageRequestsPerSecond, static_cast<int>(d.readsInFlight));
  app_.browserCpu().setCores(d.browserCores);
}

// With the user's word on the current broadcast: a manual streamer recorded now is watched.
std::vector<Streamer> AppDetectorHost::streamers() { return app_.overrides().apply(app_.GetStreamers()); }

bool AppDetectorHost::mayRecord(const std::string& id) { return app_.overrides().mayRecord(id); }

void AppDetectorHost::checkFinished(const std::string& id, const std::string& failure) {
  app_.checkHealth().note(id, failure, std::chrono::system_clock::now());
}

AppSettings AppDetectorHost::settings() { return app_.GetSettings(); }

config::DetectorSettings AppDetectorHost::detectorSettings() { return config::current()->detector; }

douyin::Doors* AppDetectorHost::doors() { return &app_.doors(); }

metrics::ProgramMetrics* AppDetectorHost::metrics() { return &app_.metrics(); }

void AppDetectorHost::updateStreamerInfo(const std::string& id, const std::string& name,
                                         const std::string& avatar) {
  std::unique_lock lock(app_.mutex);
  auto find = [&] {
    return std::find_if(app_.streamers.begin(), app_.streamers.end(), [&](const Streamer& s) { return s.ID == id; });
  };
  auto it = find();
  if (it == app_.streamers.end()) return;
  if ((name.empty() || name == it->Name) && (avatar.empty() || avatar == it->Avatar)) return;
  // A data file repaired on disk gives its list back before the change is saved over it.
  if (!app_.rereadUnreadableFile()) {
    it = find();  // the list may have been taken from the file
    if (it == app_.streamers.end()) return;
  }
  if (!name.empty() && name != it->Name) {
    OLOG("更新主播名称: {} -> {}", it->Name, name);
    it->Name = name;
  }
  if (!avatar.empty()) it->Avatar = avatar;
  // Under the App's lock, which orders it before the store's own.
  (void)app_.saveStreamers();
  // The open page renames the card at once.
  if (auto shell = app_.shell()) {
    shell->emit("streamer:info", nlohmann::json{{"id", id}, {"name", it->Name}, {"avatar", it->Avatar}});
  }
}

void AppDetectorHost::updateStreamerStatus(const std::string& id, const std::string& status) {
  app_.overrides().noteStatus(id, status);
  std::unique_lock lock(app_.mutex);
  for (Streamer& s : app_.streamers) {
    if (s.ID == id) {
      s.Status = status;
      break;
    }
  }
  // Emitted under the lock, so the page sees the statuses in the order they were set.
  if (auto shell = app_.shell()) {
    shell->emit("streamer:status", nlohmann::json{{"id", id}, {"status", status}});
  }
}

void AppDetectorHost::emit(const std::string& event, const nlohmann::json& payload) {
  // The App's lock is not needed for the shell.
  if (auto shell = app_.shell()) shell->emit(event, payload);
}

void AppDetectorHost::recordingStarted(const std::string& id, std::chrono::system_clock::time_point start) {
  std::unique_lock lock(app_.mutex);
  app_.recordings[id] = RecordingInfo{id, start, 0, 0, "recording"};
  app_.metrics().recordingsStarted.add();
  // Named by the start event that follows.
  app_.recordingOutputs.erase(id);
}

void AppDetectorHost::recordingEnded(const std::string& id, bool success) {
  std::unique_lock lock(app_.mutex);
  auto it = app_.recordings.find(id);
  if (it == app_.recordings.end()) return;
  (success ? app_.metrics().recordingsFinished : app_.metrics().recordingsFailed).add();
  // Measured under the lock that the metrics' reading takes, so that the total moves
  // from the running recording to the ended ones in one step.
  if (auto output = app_.recordingOutputs.find(id); output != app_.recordingOutputs.end()) {
    app_.endedRecordingBytes += static_cast<double>(recordedBytes(output->second));
  }
  it->second.Status = success ? "completed" : "error";
  it->second.Duration = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now() - it->second.StartTime)
                            .count();
}

void AppDetectorHost::recordingViewers(const std::string& id, std::uint64_t viewers) {
  std::unique_lock lock(app_.mutex);
  auto it = app_.recordings.find(id);
  if (it != app_.recordings.end() && it->second.Status == "recording") {
    it->second.Viewers = static_cast<std::int64_t>(viewers);
  }
}

void AppDetectorHost::recordingFailed(const std::string& id, const std::string& reason,
                                      std::chrono::system_clock::time_point retryAt) {
  RecordingInfo info{id, std::chrono::system_clock::now(), 0, 0, "failed", reason, retryAt};
  app_.metrics().recordingsFailed.add();
  {
    std::unique_lock lock(app_.mutex);
    app_.recordings[id] = info;
    app_.recordingOutputs.erase(id);
  }
  // The card says it at once; a page opened later reads it from the recordings.
  emit("recording:failed", toJson(info));
  // A failure that repeats at every retry is told once an hour.
  std::string name = id;
  {
    std::shared_lock lock(app_.mutex);
    for (const auto& s : app_.streamers) {
      if (s.ID == id && !s.Name.empty()) {
        name = s.Name;
        break;
      }
    }
  }
  app_.messages().sendOnce("failed:" + id + ":" + reason, notify::failedNotice(name, reason, retryAt));
}

void AppDetectorHost::diskLow(const std::string& path, std::int64_t bytesRequired) {
  // Found at every check while the disk stays low: told once an hour per folder.
  const platform::DiskSpace space = platform::queryDiskSpace(path);
  app_.messages().sendOnce("disk_low:" + path,
                           notify::diskLowNotice(path, space.freeBytes.value_or(0), bytesRequired));
}

void AppDetectorHost::recordingEvent(const notify::RecordingEvent& event) {
  {
    std::unique_lock lock(app_.mutex);
    auto it = app_.recordings.find(event.streamerId);
    if (event.kind == notify::RecordingEvent::Kind::kStarted) {
      app_.recordingOutputs[event.streamerId] = event.file;
    } else if (it != app_.recordings.end() && it->second.Status != "recording") {
      // The finished file's size (after its rewrite), unless the next attempt has begun.
      it->second.FileSize = static_cast<std::int64_t>(event.bytes);
      app_.recordingOutputs.erase(event.streamerId);
    }
  }
  // A recording is a sighting: the broadcast lasted at least until it ended (the worker
  // sees nothing while it records).
  if (app_.detector) app_.detector->broadcastHistory().noteSeen(event.streamerId, std::chrono::system_clock::now());
  // The page's copy goes out through the shell (the window's script bridge, or the
  // serve mode's event stream); the sinks queue theirs.
  emit(notify::pageEventName(event.kind), notify::toJson(event));
  app_.notifier().publish(event);
  // A finished file may be what retention deletes first, or what makes room short.
  if (event.kind == notify::RecordingEvent::Kind::kFinished) app_.retention().wake();
}

void AppDetectorHost::keepRoom(const std::string& saveRoot) { (void)app_.retention().wakeIfShort(saveRoot); }

bool AppDetectorHost::makeRoom(const std::string& saveRoot, std::int64_t bytes) {
  return app_.makeRoomForRecording(saveRoot, bytes);
}

browser::SharedBrowser* AppDetectorHost::sharedBrowser() { return &app_.sharedBrowser(); }

scheduler::RequestBudget& AppDetectorHost::budget() { return app_.budget(); }

scheduler::ProxyRoutes* AppDetectorHost::routes() { return &app_.routes(); }

std::string AppDetectorHost::dataFolder() {
  return platform::utf8String(platform::utf8Path(app_.storage().dataFile()).parent_path());
}

}  // namespace ombrix
