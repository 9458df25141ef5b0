/*
 * Keeps the streamer list and the settings together in one JSON file. Public methods take the lock
 * and the two Locked helpers do the file work; a partial save reads the whole document, replaces
 * one part and writes all of it back. No copy is cached, so each load reads the file again.
 */
#include "core/storage/storage.h"

#include <filesystem>
#include <mutex>

#include "core/storage/storage_json.h"
#include "core/utils/helper.h"
#include "core/utils/program_folders.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix {

// Used by loadLocked while no data file exists. AutoStart is not set here and keeps its initial
// false.
AppSettings defaultSettings() {
  AppSettings s;
  s.DetectionInterval = 15;
  s.SavePath = utils::defaultVideoDirectory();
  s.StreamSource = "flv";
  s.RecordQuality = "超清";
  s.RecordFormat = "ts";
  s.LimitDuration = 0;
  s.LimitSize = 0;
  s.SliceDuration = 3600;
  s.SegmentSize = 0;
  return s;
}

Storage::Storage(std::string dataFile) : dataFile_(std::move(dataFile)) {
  // The parameter has been moved from by now, so the folder is taken from the member.
  std::string folder = platform::utf8String(platform::utf8Path(dataFile_).parent_path());
  (void)platform::createDirectories(folder, 0755);
}

// The caller must hold mutex_, shared or exclusive; locking here again would deadlock, as a
// shared_mutex is not recursive. A file that fails to read or parse is an error, not a reason for
// defaults, which is what stops the partial saves from overwriting it.
Result<StorageData> Storage::loadLocked() {
  if (platform::fileState(dataFile_) == platform::FileState::kMissing) {
    return StorageData{{}, defaultSettings()};
  }
  auto text = platform::readFile(dataFile_);
  if (!text) return text.error();
  return parseStorageData(text.value());
}

// The caller must hold mutex_ exclusively.
Status Storage::saveLocked(const StorageData& data) {
  // Written through a temporary file so that a crash or a full disk never leaves a
  // truncated data file behind.
  return platform::writeFileAtomically(dataFile_, serializeStorageData(data), 0644);
}

Result<StorageData> Storage::LoadData() {
  std::shared_lock lock(mutex_);
  return loadLocked();
}

Status Storage::SaveData(const StorageData& data) {
  std::unique_lock lock(mutex_);
  return saveLocked(data);
}

// Both partial saves hold the exclusive lock across read-modify-write, so a settings
// save and a list save running together cannot undo each other.
Status Storage::SaveStreamers(const std::vector<Streamer>& streamers) {
  std::unique_lock lock(mutex_);
  auto doc = loadLocked();
  if (!doc) return doc.error();
  // On a fresh installation the loaded document holds the defaults, so the first list save writes
  // those settings too.
  doc->Streamers = streamers;
  return saveLocked(doc.value());
}

Status Storage::SaveSettings(const AppSettings& settings) {
  std::unique_lock lock(mutex_);
  auto doc = loadLocked();
  if (!doc) return doc.error();
  doc->Settings = settings;
  return saveLocked(doc.value());
}

Status Storage::MergeSettings(const nlohmann::json& given) {
  std::unique_lock lock(mutex_);
  auto doc = loadLocked();
  if (!doc) return doc.error();
  // The stored settings are the base for the merge. If `given` is rejected, the method returns
  // before anything is written.
  auto merged = settingsFromJson(given, doc->Settings);
  if (!merged) return merged.error();
  doc->Settings = std::move(merged).value();
  return saveLocked(doc.value());
}

// The lock belongs to the object, so a second Storage on the same path would not be kept apart
// from this one.
Storage& GetStorage() {
  static Storage instance(
      utils::joinPath(utils::joinPath(utils::GetAppDir(), "data"), "streamers.json"));
  return instance;
}

}  // namespace ombrix
