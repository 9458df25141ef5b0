// The two registry updates of a watch cycle.
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/detector/detector.h"
#include "core/log/logger.h"

namespace ombrix {

void Detector::updateStreamerInfo(const std::string& id, const std::string& name,
                                  const std::string& avatar) {
  std::unique_lock lock(app_.mutex);
  for (Streamer& s : app_.streamers) {
    if (s.ID != id) continue;
    bool changed = false;
    if (!name.empty() && name != s.Name) {
      OLOG("更新主播名称: {} -> {}", s.Name, name);
      s.Name = name;
      changed = true;
    }
    if (!avatar.empty() && avatar != s.Avatar) {
      s.Avatar = avatar;
      changed = true;
    }
    // Under the App's lock, which orders it before the store's own.
    if (changed) app_.saveStreamers();
    return;
  }
}

void Detector::updateStreamerStatus(const std::string& id, const std::string& status) {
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

}  // namespace ombrix
