#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/recordings/recordings_file.h"

namespace ombrix::recordings {

// The save folders recordings were written into, remembered as the member "folders" of
// the recordings file (["/srv/video", ...]): when the save path changes, what lies in
// the earlier folder, a recording still being written there included, stays listed. A
// folder is remembered for good; one that is not there (a drive unplugged, a folder
// deleted) is left out of the look without a word, and comes back with its folder.
// Any thread; the disk is looked at outside the lock.
class RecordingFolders {
 public:
  explicit RecordingFolders(std::shared_ptr<RecordingsFile> file);

  // Reads the remembered folders; a missing or damaged member leaves none.
  void load();

  // Remembers `folder` unless it is known, under this or another spelling of the same
  // folder. Writes the member when it was new.
  void remember(const std::string& folder);

  [[nodiscard]] bool isKnown(const std::string& folder) const;

  // The folders to look in, as normalFolder spells them: `current` first, then the
  // remembered ones in the order they came; each folder once, only those there now.
  [[nodiscard]] std::vector<std::string> present(const std::string& current) const;

 private:
  [[nodiscard]] std::vector<std::string> remembered() const;

  const std::shared_ptr<RecordingsFile> file_;
  std::mutex saving_;         // writes leave in the order their lists were taken
  mutable std::mutex mutex_;  // guards folders_
  std::vector<std::string> folders_;
};

// The one spelling folders are kept and compared in: absolute, without "." and ".."
// parts and without a trailing separator. Empty text stays empty.
[[nodiscard]] std::string normalFolder(const std::string& folder);

}  // namespace ombrix::recordings
