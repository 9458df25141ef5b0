#pragma once

#include <string>
#include <vector>

#include "core/recordings/outputs_being_written.h"

namespace ombrix {

// Where one recording writes, held for as long as the recording runs so that no other
// recording of this process picks the same path. Anchor names that clean to the same
// text ("小明🎉" and "小明🌟" both give "小明") would otherwise share folder and file
// name down to the second, and ffmpeg's "-y" would cut the first one's file.
class RecordOutput {
 public:
  RecordOutput(RecordOutput&& other) noexcept;
  RecordOutput& operator=(RecordOutput&& other) noexcept;
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;
  ~RecordOutput();  // releases the path

  // As the log shows it: "<name>_<stamp>[_<copy>][_%03d].<format>".
  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  // The folder joined with fileName().
  [[nodiscard]] const std::string& path() const { return path_; }
  // path() as ffmpeg's output argument: in segment mode a template whose only pattern is
  // the segment number, any "%" of the folder or name taken literally.
  [[nodiscard]] const std::string& ffmpegTarget() const { return ffmpegTarget_; }

 private:
  friend RecordOutput claimRecordOutput(const std::string&, const std::string&, const std::string&,
                                        const std::string&, bool);
  RecordOutput(std::string fileName, std::string path, std::string ffmpegTarget);

  std::string fileName_;
  std::string path_;
  std::string ffmpegTarget_;
  bool held_ = false;
};

// Takes the first of "<name>_<stamp>", "<name>_<stamp>_2", "<name>_<stamp>_3", ... in
// `folder` whose output no running recording holds and that is not on disk (in segment
// mode: whose first segment is not). Safe from any thread; the check and the claim are
// one step.
[[nodiscard]] RecordOutput claimRecordOutput(const std::string& folder, const std::string& name,
                                             const std::string& stamp, const std::string& format,
                                             bool segmented);

// Whether a running recording of this process holds `path` (a single file's path as
// path() gives it). Safe from any thread.
[[nodiscard]] bool isRecordOutputHeld(const std::string& path);

// Every path running recordings of this process hold (for slices, the numbered pattern
// path() gives). Safe from any thread.
[[nodiscard]] std::vector<std::string> heldRecordOutputs();

// The held outputs, as the recordings library asks for what is being written.
class HeldRecordOutputs final : public recordings::OutputsBeingWritten {
 public:
  [[nodiscard]] std::vector<std::string> paths() const override { return heldRecordOutputs(); }
};

}  // namespace ombrix
