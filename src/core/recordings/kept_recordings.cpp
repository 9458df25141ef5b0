/*
 * Holds the stars as a set of folder and file pairs and writes the whole set back when a mark
 * changes. load() replaces the set, so it comes before the first set(): a mark made earlier would
 * be written without the stored ones.
 */
#include "core/recordings/kept_recordings.h"

namespace ombrix::recordings {

using Json = nlohmann::ordered_json;

KeptRecordings::KeptRecordings(std::shared_ptr<RecordingsFile> file) : file_(std::move(file)) {}

void KeptRecordings::load() {
  std::set<Place> loaded;
  if (std::optional<Json> list = file_->readMember("kept"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (!item.is_object()) continue;
      auto folder = item.find("folder");
      auto file = item.find("file");
      if (folder == item.end() || file == item.end() || !folder->is_string() || !file->is_string()) continue;
      loaded.emplace(folder->get<std::string>(), file->get<std::string>());
    }
  }
  std::lock_guard lock(mutex_);
  kept_ = std::move(loaded);
}

void KeptRecordings::set(const std::string& folder, const std::string& file, bool kept) {
  {
    std::lock_guard lock(mutex_);
    // Both calls tell whether the set changed, so starring a file twice writes once.
    const bool changed = kept ? kept_.emplace(folder, file).second : kept_.erase({folder, file}) != 0;
    if (!changed) return;
  }
  save();
}

bool KeptRecordings::isKept(const std::string& folder, const std::string& file) const {
  std::lock_guard lock(mutex_);
  return kept_.count({folder, file}) != 0;
}

void KeptRecordings::save() {
  // The set is read after saving_ is taken, so whichever save runs last writes the newest marks.
  std::lock_guard order(saving_);
  Json list = Json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [folder, file] : kept_) list.push_back({{"folder", folder}, {"file", file}});
  }
  file_->writeMember("kept", std::move(list));
}

}  // namespace ombrix::recordings
