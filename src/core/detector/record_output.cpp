#include "core/detector/record_output.h"

#include <mutex>
#include <set>
#include <utility>

#include "core/naming/record_naming.h"
#include "core/utils/helper.h"
#include "platform/file.h"

namespace ombrix {

namespace {

// The paths held by running recordings of the whole process: a file is one whichever
// detector writes it.
struct HeldPaths {
  std::mutex mutex;
  std::set<std::string> paths;
};

HeldPaths& heldPaths() {
  static HeldPaths held;
  return held;
}

}  // namespace

RecordOutput::RecordOutput(std::string fileName, std::string path, std::string ffmpegTarget)
    : fileName_(std::move(fileName)), path_(std::move(path)), ffmpegTarget_(std::move(ffmpegTarget)),
      held_(true) {}

// The source gives up its claim here, otherwise its destructor would erase a path the new object
// still holds.
RecordOutput::RecordOutput(RecordOutput&& other) noexcept
    : fileName_(std::move(other.fileName_)), path_(std::move(other.path_)),
      ffmpegTarget_(std::move(other.ffmpegTarget_)), held_(std::exchange(other.held_, false)) {}

RecordOutput& RecordOutput::operator=(RecordOutput&& other) noexcept {
  if (this != &other) {
    // Takes over the current claim, so that it is released when this block ends; the self-check
    // above keeps an object from releasing its own path.
    RecordOutput old(std::move(*this));
    fileName_ = std::move(other.fileName_);
    path_ = std::move(other.path_);
    ffmpegTarget_ = std::move(other.ffmpegTarget_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

RecordOutput::~RecordOutput() {
  if (!held_) return;
  HeldPaths& held = heldPaths();
  std::lock_guard lock(held.mutex);
  held.paths.erase(path_);
}

RecordOutput claimRecordOutput(const std::string& folder, const std::string& name,
                               const std::string& stamp, const std::string& format,
                               bool segmented) {
  HeldPaths& held = heldPaths();
  // Held across the disk check and the insert: the file does not exist until ffmpeg creates it, so
  // only the set stops a second claim in between.
  std::lock_guard lock(held.mutex);
  for (int copy = 1;; ++copy) {
    const std::string stem = utils::joinPath(folder, recordFileStem(name, stamp, copy));
    std::string fileName = recordFileName(name, stamp, format, segmented, copy);
    std::string path = utils::joinPath(folder, fileName);
    if (held.paths.count(path) != 0) continue;
    // ffmpeg writes segment 000 first, so an earlier recording of this stem has it.
    if (platform::fileState(segmented ? stem + "_000." + format : path) == platform::FileState::kExists) {
      continue;
    }
    held.paths.insert(path);
    // With "ts", a stem ending in "50%" becomes "50%%_%03d.ts"; a single file's path goes out
    // unescaped.
    std::string target = segmented ? escapeSegmentTemplate(stem) + "_%03d." + format : path;
    return RecordOutput(std::move(fileName), std::move(path), std::move(target));
  }
}

bool isRecordOutputHeld(const std::string& path) {
  HeldPaths& held = heldPaths();
  std::lock_guard lock(held.mutex);
  return held.paths.count(path) != 0;
}

std::vector<std::string> heldRecordOutputs() {
  HeldPaths& held = heldPaths();
  // The result is a copy, so claims may come and go once the lock is released.
  std::lock_guard lock(held.mutex);
  return {held.paths.begin(), held.paths.end()};
}

}  // namespace ombrix
