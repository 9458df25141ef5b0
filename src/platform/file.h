#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace ombrix::platform {

// An open file descriptor for writing (a HANDLE on Windows); closed when the handle goes.
// The `mode` arguments below are POSIX permission bits; Windows ignores them (a file
// takes its rights from its folder).
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  // Opens for appending, creating the file with `mode` (before the umask) when absent.
  [[nodiscard]] static Result<WritableFile> openAppend(const std::string& path, unsigned mode);

  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  // Writes all bytes (retrying short writes); returns the count written and the error.
  [[nodiscard]] std::size_t write(std::string_view bytes, Status& error);

  // Flushes the file's data to stable storage.
  [[nodiscard]] Status sync();

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates a folder and its missing parents with `mode`; an existing folder is success.
[[nodiscard]] Status createDirectories(const std::string& path, unsigned mode);

// Replaces the file's content with `bytes` so that a crash or a full disk leaves either
// the old or the new content, never a mix: a temporary file in the same folder is
// written, flushed and renamed over the target.
[[nodiscard]] Status writeFileAtomically(const std::string& path, std::string_view bytes,
                                         unsigned mode);

// Writes (creates or truncates) a file with `mode`.
[[nodiscard]] Status writeFile(const std::string& path, std::string_view bytes, unsigned mode);

// Reads a whole file.
[[nodiscard]] Result<std::string> readFile(const std::string& path);

enum class FileState { kExists, kMissing, kUnknown };

// Whether the path exists; kUnknown when the OS cannot tell (a permission error).
[[nodiscard]] FileState fileState(const std::string& path);

}  // namespace ombrix::platform
