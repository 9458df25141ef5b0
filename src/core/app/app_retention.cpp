// Retention: the stars of the recordings tab, what the rules would delete next, the
// recent cleanups, and the [storage] settings of the settings tab.
#include <cmath>

#include "core/app/app.h"
#include "core/config/storage_settings_save.h"
#include "core/naming/record_naming.h"
#include "core/recordings/streamer_folders.h"
#include "core/utils/helper.h"
#include "core/utils/time_format.h"

namespace ombrix {

namespace {

using nlohmann::ordered_json;

constexpr std::size_t kNextShown = 5;

// The words the page receives as `reason`. The return after the switch covers a value outside the
// listed cases, where the function would otherwise end without a result.
const char* reasonName(recordings::RetentionReason reason) {
  switch (reason) {
    case recordings::RetentionReason::kAge: return "age";
    case recordings::RetentionReason::kSpace: return "space";
    case recordings::RetentionReason::kNext: return "next";
  }
  return "next";
}

// Bytes to units of 2^30 with one decimal: 1500000000 bytes is about 1.397, which becomes 1.4. The
// cast comes before the division, as integer division would drop the fraction.
double roundedGb(std::int64_t bytes) { return std::round(static_cast<double>(bytes) / 1073741824.0 * 10) / 10; }

}  // namespace

Status App::SetRecordingKept(const std::string& id, bool kept) {
  return detector->recordingLibrary().setKept(recordSaveRoot(GetSettings()),
                                              recordings::streamerFolders(GetStreamers()), id, kept);
}

// Everything in the reply comes from a single outlook, so the rules, the volumes and the next
// deletions are not pieced together from separate calls.
nlohmann::ordered_json App::GetRetention() {
  const recordings::RetentionOutlook outlook = retention_->outlook(kNextShown);
  ordered_json volumes = ordered_json::array();
  for (const recordings::RetentionVolume& v : outlook.volumes) {
    volumes.push_back({{"folder", v.folder}, {"freeBytes", v.freeBytes}, {"keepFreeBytes", v.keepFreeBytes}});
  }
  ordered_json next = ordered_json::array();
  for (const recordings::RetentionNext& n : outlook.next) {
    next.push_back({{"id", n.file.id},
                    {"name", n.file.name},
                    {"file", n.file.file},
                    {"start", utils::formatRfc3339(n.file.start)},
                    {"bytes", n.file.bytes},
                    {"reason", reasonName(n.reason)}});
  }
  ordered_json cleanups = ordered_json::array();
  // Walked from the back, so the entry stored last is shown first: a, b, c is sent as c, b, a.
  for (auto it = outlook.cleanups.rbegin(); it != outlook.cleanups.rend(); ++it) {
    cleanups.push_back({{"time", utils::formatRfc3339(it->time)},
                        {"count", it->count},
                        {"bytes", it->bytes},
                        {"files", it->files}});
  }
  return {{"on", outlook.on},
          {"keepDays", outlook.rules.keepDays},
          {"keepAll", outlook.rules.keepAll},
          {"volumes", std::move(volumes)},
          {"next", std::move(next)},
          {"cleanups", std::move(cleanups)}};
}

nlohmann::ordered_json App::GetStorageSettings() {
  const config::StorageSettings s = config::current()->storage;
  const platform::DiskSpace space = platform::queryDiskSpace(recordSaveRoot(GetSettings()));
  // Default-constructed on purpose: the page is told what the built-in rule would keep free on
  // this disk, even while the user's own figure is in force.
  const recordings::RetentionRules defaults;
  ordered_json defaultGb = nullptr;
  // The default depends on the size of the disk, so without a known total it stays null.
  if (space.totalBytes) defaultGb = roundedGb(defaults.keepFreeBytes(space.totalBytes));
  return {{"keepFreeGb", s.keepFreeGb ? ordered_json(*s.keepFreeGb) : ordered_json(nullptr)},
          {"keepDays", s.keepDays},
          {"keepAll", s.keepAll},
          {"defaultKeepFreeGb", std::move(defaultGb)}};
}

// A partial update on a copy of the current settings: members missing from `given` keep their
// values. Each check returns before anything is written, so one bad member means that none of the
// others is stored either.
Status App::UpdateStorageSettings(const nlohmann::json& given) {
  if (!given.is_object()) return Error("存储设置必须是一个对象");
  config::StorageSettings s = config::current()->storage;
  // Three cases differ here: a missing member changes nothing, null removes the user's figure so
  // that the default applies again, and 0 is stored as a figure of its own.
  if (auto it = given.find("keepFreeGb"); it != given.end()) {
    if (it->is_null()) {
      s.keepFreeGb.reset();
    } else if (it->is_number() && it->get<double>() >= 0 && std::isfinite(it->get<double>())) {
      s.keepFreeGb = it->get<double>();
    } else {
      return Error("保留可用空间必须是不小于 0 的数（GB）");
    }
  }
  // Only JSON integers pass: 7 is accepted, while 7.0, "7" and null are refused. Null has no "back
  // to default" meaning here, unlike for `keepFreeGb`.
  if (auto it = given.find("keepDays"); it != given.end()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0) return Error("保留天数必须是不小于 0 的整数");
    s.keepDays = it->get<std::int64_t>();
  }
  // The given list replaces the old one as a whole, so an empty array clears it. Clearing before
  // the names are checked is harmless, because a refused name discards the copy.
  if (auto it = given.find("keepAll"); it != given.end()) {
    if (!it->is_array()) return Error("全部保留的主播必须是一个列表");
    s.keepAll.clear();
    for (const nlohmann::json& name : *it) {
      if (!name.is_string()) return Error("全部保留的主播必须是文字");
      s.keepAll.push_back(name.get<std::string>());
    }
  }
  // The save has to succeed before the wake below; on failure the error goes back to the caller
  // and retention is not woken.
  if (Status err = config::saveStorageSettings(s, utils::joinPath(utils::GetAppDir(), "config.ini"))) return err;
  // The new rules apply at once.
  retention_->wake();
  return std::nullopt;
}

bool App::makeRoomForRecording(const std::string& saveRoot, std::int64_t bytes) {
  return retention_->makeRoom(saveRoot, bytes);
}

}  // namespace ombrix
