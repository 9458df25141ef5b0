#pragma once

#include <string>
#include <vector>

#include "core/recordings/recording_library.h"

namespace ombrix::recordings {

// A file that was asked for and stays, and why, in a few words for the page.
struct NotDeleted {
  std::string id;
  std::string file;    // as listed; empty for an id that names no recording
  std::string reason;  // "正在录制", "已标记保留", "正在转换格式", "文件不存在", or the error
};

struct DeletionReport {
  std::vector<RecordingFile> deleted;
  std::vector<NotDeleted> notDeleted;
};

// Deletes the recordings `ids` name (a broadcast's slices), from one look at the folders:
// each as RecordingLibrary::removeListed deletes one, so that one being written, or
// queued for or under a rewrite, stays; one marked 保留 stays too (deleting many at once
// never takes a file the user chose to keep). The rest go, whatever became of the others.
[[nodiscard]] DeletionReport removeRecordings(RecordingLibrary& library, const std::string& saveRoot,
                                              const std::vector<StreamerFolder>& streamers,
                                              const std::vector<std::string>& ids);

}  // namespace ombrix::recordings
