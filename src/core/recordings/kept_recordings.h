#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/recordings/recordings_file.h"

namespace ombrix::recordings {

// The recordings the user marked 保留 (a star in the recordings tab), which retention
// never deletes, kept as the member "kept" of the recordings file:
//   {"kept": [{"folder": "/srv/video", "file": "小明/小明_2025-03-07_21-05-09.mp4"}, ...]}
// Any thread.
class KeptRecordings {
 public:
  explicit KeptRecordings(std::shared_ptr<RecordingsFile> file);

  // Reads the member; a missing or damaged one leaves none marked.
  void load();

  // Marks or unmarks the file at `file` under the save folder `folder`; writes the
  // member when that changed it.
  void set(const std::string& folder, const std::string& file, bool kept);
  [[nodiscard]] bool isKept(const std::string& folder, const std::string& file) const;

 private:
  using Place = std::pair<std::string, std::string>;
  void save();

  const std::shared_ptr<RecordingsFile> file_;
  std::mutex saving_;         // writes leave in the order their sets were taken
  mutable std::mutex mutex_;  // guards kept_
  std::set<Place> kept_;
};

}  // namespace ombrix::recordings
