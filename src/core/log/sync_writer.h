#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/file.h"

namespace ombrix::log {

// Holds one open file; each successful write is flushed to stable storage so a log line
// is on disk when the logging call returns. The flush's own result is ignored.
class SyncWriter {
 public:
  explicit SyncWriter(platform::WritableFile file) : file_(std::move(file)) {}

  // Returns the byte count written; `error` holds the write's error.
  std::size_t Write(std::string_view bytes, Status& error);

 private:
  platform::WritableFile file_;
};

}  // namespace ombrix::log
