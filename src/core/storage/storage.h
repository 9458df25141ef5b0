#pragma once

#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/records.h"

namespace ombrix {

// The data file "data/streamers.json" under the working directory. Callable from any
// thread. Lock order: the App's mutex before this one, never the reverse.
class Storage {
 public:
  // Fixes the file path and creates its folder (a failure shows at the first save).
  explicit Storage(std::string dataFile);

  [[nodiscard]] Result<StorageData> LoadData();
  [[nodiscard]] Status SaveData(const StorageData& data);
  // Replace one member of the document; a file that cannot be read is never overwritten.
  [[nodiscard]] Status SaveStreamers(const std::vector<Streamer>& streamers);
  [[nodiscard]] Status SaveSettings(const AppSettings& settings);
  // Replaces only the settings members that `given` holds (the rules of settingsFromJson),
  // in one read-modify-write, so members left out keep their stored values.
  [[nodiscard]] Status MergeSettings(const nlohmann::json& given);

  [[nodiscard]] const std::string& dataFile() const { return dataFile_; }

 private:
  Result<StorageData> loadLocked();
  Status saveLocked(const StorageData& data);

  const std::string dataFile_;
  std::shared_mutex mutex_;
};

// The one process-wide store, created on first call under the working directory of
// that moment.
[[nodiscard]] Storage& GetStorage();

}  // namespace ombrix
