#pragma once

#include <string>
#include <vector>

namespace ombrix::recordings {

// What running recordings write at this moment, told by whoever runs them: the library
// marks those files as being written and never measures or deletes them.
class OutputsBeingWritten {
 public:
  virtual ~OutputsBeingWritten() = default;

  // Each path as the recording names it: a single file by its path, slices by the path
  // with ffmpeg's "_%03d" in place of the slice number. Safe from any thread.
  [[nodiscard]] virtual std::vector<std::string> paths() const = 0;
};

}  // namespace ombrix::recordings
