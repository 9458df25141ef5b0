/*
 * Keeps a short history of cleanups in memory and mirrors it in the recordings file. load()
 * replaces the list with the stored entries that pass its type checks, so it belongs before the
 * first add(), which writes the whole list back. Readers get a copy and hold no lock while they
 * use it.
 */
#include "core/recordings/cleanup_history.h"

#include "core/utils/time_format.h"

namespace ombrix::recordings {

using Json = nlohmann::ordered_json;

CleanupHistory::CleanupHistory(std::shared_ptr<RecordingsFile> file) : file_(std::move(file)) {}

void CleanupHistory::load() {
  std::vector<Cleanup> loaded;
  if (std::optional<Json> list = file_->readMember("cleanups"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (!item.is_object()) continue;
      auto time = item.find("time");
      auto count = item.find("count");
      auto bytes = item.find("bytes");
      if (time == item.end() || !time->is_string() || count == item.end() || !count->is_number_unsigned() ||
          bytes == item.end() || !bytes->is_number_unsigned()) {
        continue;
      }
      auto at = utils::parseRfc3339(time->get<std::string>());
      if (!at) continue;
      Cleanup c{*at, count->get<std::size_t>(), bytes->get<std::uintmax_t>(), {}};
      if (auto files = item.find("files"); files != item.end() && files->is_array()) {
        for (const Json& f : *files) {
          if (f.is_string()) c.files.push_back(f.get<std::string>());
        }
      }
      loaded.push_back(std::move(c));
    }
  }
  // The newest are last, so the front goes: of 23 entries the first 3 are erased.
  if (loaded.size() > kKept) loaded.erase(loaded.begin(), loaded.end() - kKept);
  std::lock_guard lock(mutex_);
  cleanups_ = std::move(loaded);
}

void CleanupHistory::add(Cleanup cleanup) {
  if (cleanup.files.size() > kFilesPerCleanup) cleanup.files.resize(kFilesPerCleanup);
  // Taken before mutex_ and held through the write, so that an older list cannot reach the file
  // after a newer one. mutex_ is free again before the write, so recent() need not wait for the
  // disk.
  std::lock_guard order(saving_);
  Json list = Json::array();
  {
    std::lock_guard lock(mutex_);
    cleanups_.push_back(std::move(cleanup));
    if (cleanups_.size() > kKept) cleanups_.erase(cleanups_.begin());
    for (const Cleanup& c : cleanups_) {
      list.push_back({{"time", utils::formatRfc3339(c.time)}, {"count", c.count}, {"bytes", c.bytes}, {"files", c.files}});
    }
  }
  file_->writeMember("cleanups", std::move(list));
}

std::vector<Cleanup> CleanupHistory::recent() const {
  std::lock_guard lock(mutex_);
  return cleanups_;
}

}  // namespace ombrix::recordings
