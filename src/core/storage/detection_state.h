#pragma once

#include <string>

#include "core/error.h"

namespace ombrix {

// Whether detection was running, kept in a small file of the data folder. It is written
// when detection starts and when the user stops it, never at exit: after a crash, a kill
// or a shutdown while detecting it still says "running", and only the user's Stop makes
// it say otherwise. Written through a temporary file and flushed, so a crash leaves the
// last state whole.
class DetectionStateFile {
 public:
  explicit DetectionStateFile(std::string path) : path_(std::move(path)) {}

  // True when the file says detection was running; false when it says not, or when there
  // is no file (detection never started here). An error when it cannot be read or holds
  // something else.
  [[nodiscard]] Result<bool> wasRunning() const;
  [[nodiscard]] Status save(bool running) const;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The file's name in the data folder.
inline constexpr const char* kDetectionStateFileName = "detection.json";

}  // namespace ombrix
