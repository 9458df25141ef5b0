/*
 * Deletes a batch of recordings against a single listing and sorts the ids into deleted and not
 * deleted. The checks made here give the short reasons; removeListed() checks again as it deletes,
 * so a rewrite claimed in between still ends as that file's error and the loop goes on.
 */
#include "core/recordings/recording_deletion.h"

#include <map>
#include <set>

namespace ombrix::recordings {

DeletionReport removeRecordings(RecordingLibrary& library, const std::string& saveRoot,
                                const std::vector<StreamerFolder>& streamers, const std::vector<std::string>& ids) {
  DeletionReport report;
  std::map<std::string, RecordingFile> listed;
  for (RecordingFile& r : library.all(saveRoot, streamers)) listed.emplace(r.id, std::move(r));
  std::set<std::string> asked;
  for (const std::string& id : ids) {
    // A deleted file stays in `listed`, so without this a repeated id would be tried again and
    // reported as not deleted too.
    if (!asked.insert(id).second) continue;
    auto found = listed.find(id);
    if (found == listed.end()) {
      report.notDeleted.push_back({id, {}, "文件不存在"});
      continue;
    }
    const RecordingFile& file = found->second;
    if (file.writing) {
      report.notDeleted.push_back({id, file.file, "正在录制"});
    } else if (file.kept) {
      report.notDeleted.push_back({id, file.file, "已标记保留"});
    } else if (library.isRewriting(file)) {
      report.notDeleted.push_back({id, file.file, "正在转换格式"});
    } else if (Status failed = library.removeListed(file, "整场删除")) {
      report.notDeleted.push_back({id, file.file, failed->message()});
    } else {
      report.deleted.push_back(file);
    }
  }
  return report;
}

}  // namespace ombrix::recordings
