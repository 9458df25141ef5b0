#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/config.h"
#include "core/notify/recording_event.h"
#include "core/storage/records.h"

namespace ombrix::browser {
class SharedBrowser;
}
namespace ombrix::scheduler {
class ProxyRoutes;
class RequestBudget;
}
namespace ombrix::douyin {
class Doors;
}
namespace ombrix::metrics {
struct ProgramMetrics;
}

namespace ombrix {

// What the detector needs from the program around it: the registry, the settings, the
// recordings table, the page's events and the services shared with other parts. The
// application object implements it; tests use small hosts of their own.
//
// Called from the detector's threads (monitor loop, status reporter, watch workers),
// never with the detector's lock held. An implementation must not call back into the
// detector.
class DetectorHost {
 public:
  virtual ~DetectorHost() = default;

  // A copy of the streamer list, in order.
  [[nodiscard]] virtual std::vector<Streamer> streamers() = 0;
  // The settings as stored now; read afresh at every call.
  [[nodiscard]] virtual AppSettings settings() = 0;
  // The [detector] section of config.ini.
  [[nodiscard]] virtual config::DetectorSettings detectorSettings() = 0;

  // The first entry with `id` takes over a non-empty name and a non-empty avatar; the
  // registry is saved when either changed.
  virtual void updateStreamerInfo(const std::string& id, const std::string& name,
                                  const std::string& avatar) = 0;
  // Sets the first entry's status and emits "streamer:status" (also when no entry has
  // that id), so that the page receives the statuses in the order they were set.
  virtual void updateStreamerStatus(const std::string& id, const std::string& status) = 0;
  // Sends an event to the page, when there is one.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // The recordings table: an entry "recording" from `start` on, then its outcome.
  virtual void recordingStarted(const std::string& id, std::chrono::system_clock::time_point start) = 0;
  virtual void recordingEnded(const std::string& id, bool success) = 0;
  // A recording began or ended (after its file was finished): for the page, the desktop
  // and the webhook. Returns at once.
  virtual void recordingEvent(const notify::RecordingEvent& event) { (void)event; }
  // A live streamer's recording could not start: why (for its card) and when it is tried
  // again. Returns at once.
  virtual void recordingFailed(const std::string& id, const std::string& reason,
                               std::chrono::system_clock::time_point retryAt) {
    (void)id, (void)reason, (void)retryAt;
  }

  // The save folder's volume has fewer than `bytesRequired` bytes free (found when a
  // recording starts and while one runs): for the user's messages. Returns at once.
  virtual void diskLow(const std::string& path, std::int64_t bytesRequired) { (void)path, (void)bytesRequired; }
  // A recording under `saveRoot` is being written (asked at every supervision tick):
  // lets retention delete what its rules allow once the volume has less free than they
  // keep, so that a long recording does not fill the disk between two runs. Returns at
  // once.
  virtual void keepRoom(const std::string& saveRoot) { (void)saveRoot; }
  // A recording under `saveRoot` is about to be refused for want of `bytes` free:
  // deletes what the retention rules allow. True when something was deleted (the space
  // is then measured again). Blocks while it deletes.
  virtual bool makeRoom(const std::string& saveRoot, std::int64_t bytes) {
    (void)saveRoot, (void)bytes;
    return false;
  }

  // Whether a live streamer may be recorded now (the user may have stopped this
  // broadcast's recording); its worker goes on checking it all the same.
  [[nodiscard]] virtual bool mayRecord(const std::string& id) {
    (void)id;
    return true;
  }

  // One check of a streamer ended: `failure` says why it read nothing, empty when it
  // read the streamer's state. Returns at once.
  virtual void checkFinished(const std::string& id, const std::string& failure) { (void)id, (void)failure; }

  // A recording streamer's viewers now, as its live chat says (often). Returns at once.
  virtual void recordingViewers(const std::string& id, std::uint64_t viewers) { (void)id, (void)viewers; }

  // The program's one browser for probes; null: each probe starts a browser of its own.
  [[nodiscard]] virtual browser::SharedBrowser* sharedBrowser() = 0;
  // The budget of reads of Douyin's pages, shared by everything that reads them.
  [[nodiscard]] virtual scheduler::RequestBudget& budget() = 0;
  // The ways to Douyin when [network] proxies lists several addresses, each with its own
  // budget (the first's is budget()); null: budget() alone, the one way.
  [[nodiscard]] virtual scheduler::ProxyRoutes* routes() { return nullptr; }
  // The program's memory of Douyin's JSON doors; null: rooms and users are read through
  // their pages alone.
  [[nodiscard]] virtual douyin::Doors* doors() { return nullptr; }
  // Where the checks and recordings are counted for GET /metrics; null: nowhere.
  [[nodiscard]] virtual metrics::ProgramMetrics* metrics() { return nullptr; }
  // The folder of the data file, where the detector keeps its own small files.
  [[nodiscard]] virtual std::string dataFolder() = 0;
};

}  // namespace ombrix
