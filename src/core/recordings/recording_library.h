#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/media/rewrite_claims.h"
#include "core/recordings/kept_recordings.h"
#include "core/recordings/outputs_being_written.h"
#include "core/recordings/recording_folders.h"
#include "core/recordings/recordings_file.h"
#include "core/utils/cancel_token.h"

namespace ombrix::recordings {

using Time = std::chrono::system_clock::time_point;

// One recorded file under a save folder.
struct RecordingFile {
  std::string id;          // stable: from the save folder and the file's place under it
  std::string streamerId;  // empty when no streamer of the list owns its folder
  std::string name;        // the streamer's name in the list, else the folder's
  std::string folder;      // the save folder it lies under, as normalFolder spells it
  std::string file;        // relative to `folder`, "/" between parts
  std::string format;      // "ts", "mp4" or "flv"
  // The id of the recording it belongs to: its slices share it (see RecordingName).
  std::string recording;
  int slice = -1;  // its slice number; -1: a recording of one file
  Time start;      // its own, for a slice (see recordingStarts)
  std::optional<double> duration;  // seconds, as ffprobe measured it at the end
  std::uintmax_t bytes = 0;
  bool writing = false;  // a recording of this program writes it now
  bool kept = false;     // marked 保留: retention never deletes it
};

// What a streamer of the list is called and the folder its recordings go to.
struct StreamerFolder {
  std::string id;
  std::string name;
  std::string folder;  // the cleaned anchor name the recorder names the folder with

  bool operator==(const StreamerFolder&) const = default;
};

struct StreamerTotal {
  std::string streamerId;
  std::string name;
  std::size_t count = 0;
  std::uintmax_t bytes = 0;
};

// Which recordings a page of the list is taken from; empty members take all.
struct RecordingFilter {
  std::string streamerId;  // "-": those of no streamer in the list
  std::string day;         // local date of the start, "2025-03-07"
  std::string recording;   // the files of one recording (RecordingFile::recording)
};

struct RecordingPage {
  std::size_t total = 0;  // recordings that pass the filter
  std::optional<std::int64_t> freeBytes;
  std::vector<RecordingFile> items;     // newest first, from the offset asked for
  std::vector<StreamerTotal> streamers;  // every streamer with recordings, unfiltered
};

// A stretch of a streamer's broadcast that a file holds.
struct RecordedSpan {
  std::string streamerId;
  Time start;
  Time end;
};

// The recordings under the save folders, as the files on disk are. The save folders are
// the save path and every folder recordings were written into before (RecordingFolders):
// the save path of each call, remembered once recordings are found in it, and the folder
// of each recording as it starts. Every call looks at the folders (each save folder and
// one level of streamer folders; links are not followed, so nothing outside them is ever
// listed or handed out). What the disk cannot say at once, a file's duration, comes from
// the index the program keeps as the member "recordings" of the recordings file:
//   {"recordings": [{"folder", "file", "streamerId", "start", "duration", "bytes"}, ...]}
// An entry counts only while the file keeps the size it had when measured, so the index
// may be lost or stale: the list is the same, with durations unknown until measured again.
// Any thread; the disk is read outside the lock.
class RecordingLibrary {
 public:
  // `writing` tells which files running recordings write, `rewrites` which ones are
  // queued for or under a rewrite; none when null.
  explicit RecordingLibrary(std::shared_ptr<RecordingsFile> file,
                            std::shared_ptr<const OutputsBeingWritten> writing = nullptr,
                            std::shared_ptr<RewriteClaims> rewrites = nullptr);

  // Reads the index, the remembered folders and the stars; a missing or damaged index
  // leaves it empty (one log line).
  void load();

  // A recording starts writing under `saveRoot`: it stays listed whatever the save path
  // becomes.
  void rememberFolder(const std::string& saveRoot);
  // The save folders there now: `saveRoot` first, then the remembered ones.
  [[nodiscard]] std::vector<std::string> folders(const std::string& saveRoot) const;

  // One page of the recordings of every save folder, newest first, `saveRoot` being the
  // save path now. Never runs ffprobe.
  [[nodiscard]] RecordingPage list(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                   std::size_t offset, std::size_t count, const RecordingFilter& filter);

  // The stretches recorded since `from`: each file from its start for its duration (a
  // file being written: up to now).
  [[nodiscard]] std::vector<RecordedSpan> recordedSince(const std::string& saveRoot,
                                                        const std::vector<StreamerFolder>& streamers,
                                                        Time from);

  // The recording with this id: nullopt when there is none in the save folders.
  [[nodiscard]] std::optional<RecordingFile> find(const std::string& saveRoot,
                                                  const std::vector<StreamerFolder>& streamers,
                                                  const std::string& id);
  // Its full path, for serving: only a regular file under its save folder, reached
  // without a link.
  [[nodiscard]] std::optional<std::string> pathOf(const std::string& saveRoot, const std::string& id);

  // Deletes the recording; refused while it is being written, and while a rewrite is
  // queued for it or under way (the rewrite would put it back under its name).
  [[nodiscard]] Status remove(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                              const std::string& id);
  // The same for a file of all() taken a moment ago, without looking at the folders
  // again; `why`, when given, ends its log line.
  [[nodiscard]] Status removeListed(const RecordingFile& file, const std::string& why = {});
  // The recordings file the library keeps its members in.
  [[nodiscard]] const std::shared_ptr<RecordingsFile>& file() const { return file_; }

  // Every recording of every save folder, newest first, as list() finds them.
  [[nodiscard]] std::vector<RecordingFile> all(const std::string& saveRoot,
                                               const std::vector<StreamerFolder>& streamers);
  // Whether a rewrite is queued for the file or under way now.
  [[nodiscard]] bool isRewriting(const RecordingFile& file) const;

  // Marks the recording 保留 (or not); an error when there is none with that id.
  [[nodiscard]] Status setKept(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                               const std::string& id, bool kept);

  // A recording ended: measures every finished file of it (`output` as the recorder
  // names it: a file, or for slices ffmpeg's numbered pattern) that the index does not
  // know at its current size, and keeps the durations.
  void measureRecording(const std::string& saveRoot, const std::string& output, const std::string& streamerId,
                        const std::string& ffprobePath, const utils::CancelToken& cancel);

  // Measures every finished file the index does not know, one at a time at a low
  // priority: what rebuilds the index after it was lost.
  void measureUnknown(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                      const std::string& ffprobePath, const utils::CancelToken& cancel);

 private:
  // A file's place: its save folder (empty in entries of an index written before there
  // were several: such an entry stands for the file at that place in any save folder)
  // and its path under it.
  using Place = std::pair<std::string, std::string>;
  struct Entry {
    std::string streamerId;
    std::optional<Time> start;
    double duration = 0;
    std::uintmax_t bytes = 0;
  };
  // The folders as they are now; with `reuse`, a look taken a moment ago will do (the
  // tab's list and its timeline are asked for together).
  [[nodiscard]] std::vector<RecordingFile> scan(const std::string& saveRoot, const std::vector<StreamerFolder>& streamers,
                                                bool reuse = false);
  [[nodiscard]] std::vector<RecordingFile> lookAtFolders(const std::vector<std::string>& roots,
                                                         const std::vector<StreamerFolder>& streamers) const;
  // The entry of a file: its own, else one of an older index at the same path.
  [[nodiscard]] const Entry* entryOf(const RecordingFile& file) const;  // callers hold mutex_
  void measure(const RecordingFile& file, const std::string& ffprobePath, const utils::CancelToken& cancel);
  // The index keeps each measured file's start as the list gives it now: a slice's start
  // comes from the slices before it, which may go (the cleanup deletes the oldest first).
  void keepStarts(const std::vector<RecordingFile>& files);
  void save();

  const std::shared_ptr<RecordingsFile> file_;
  const std::shared_ptr<const OutputsBeingWritten> writing_;
  const std::shared_ptr<RewriteClaims> rewrites_;
  RecordingFolders folders_;
  KeptRecordings kept_;
  std::mutex saving_;                    // writes leave in the order their snapshots were taken
  mutable std::mutex mutex_;             // guards entries_
  std::map<Place, Entry> entries_;
  struct LastScan {
    std::vector<std::string> roots;
    std::vector<StreamerFolder> streamers;
    std::chrono::steady_clock::time_point at;
    std::vector<RecordingFile> files;
  };
  std::mutex scanMutex_;  // guards lastScan_; never held while the disk is read
  std::optional<LastScan> lastScan_;
};

// The id of a file's place: its save folder (as normalFolder spells it) and its path
// under it ("小明/小明_2025-03-07_21-05-09.mp4"). Unique across the save folders.
[[nodiscard]] std::string recordingId(const std::string& folder, const std::string& relativePath);

}  // namespace ombrix::recordings
