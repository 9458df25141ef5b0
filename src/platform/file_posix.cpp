/*
 * Implements the file operations directly on POSIX descriptors. A WritableFile owns one
 * descriptor, with -1 meaning none, while the free functions open and close their own within a
 * call. WritableFile::write and both whole-file writers share writeAll, and writeFileAtomically
 * adds a flush and a rename whose order matters.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/file.h"

namespace ombrix::platform {

namespace {

// Takes the errno value as an argument because a call in between, such as the close in readFile,
// may change it.
Error errnoError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

// Writes all of `bytes` to fd, retrying after short writes and interrupts.
std::size_t writeAll(int fd, std::string_view bytes, Status& error) {
  std::size_t done = 0;
  // If the first write takes 4 of 10 bytes, done becomes 4 and the next call passes the remaining
  // 6.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Error(std::string("write: ") + std::strerror(errno));
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  // Clears whatever error the caller's variable held before, so an empty one means that all bytes
  // were written.
  error.reset();
  return done;
}

}  // namespace

// The source is set to -1 so that only one destructor closes the descriptor.
WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<WritableFile> WritableFile::openAppend(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", path, errno);
  return WritableFile(fd);
}

std::size_t WritableFile::write(std::string_view bytes, Status& error) {
  if (fd_ < 0) {
    error = Error("write: file not open");
    return 0;
  }
  return writeAll(fd_, bytes, error);
}

Status WritableFile::sync() {
  if (fd_ < 0) return Error("sync: file not open");
  if (::fsync(fd_) != 0) return Error(std::string("sync: ") + std::strerror(errno));
  return std::nullopt;
}

Status createDirectories(const std::string& path, unsigned mode) {
  std::error_code ec;
  std::filesystem::path p(path);
  // Create one level at a time so every new folder gets `mode`, not the library default.
  std::filesystem::path partial;
  // "/a/b" is visited as "/", "/a" and "/a/b".
  for (const auto& part : p) {
    partial /= part;
    if (partial.empty() || std::filesystem::is_directory(partial, ec)) continue;
    // EEXIST is accepted because another process may create the folder after the check above; the
    // final is_directory test catches a plain file of that name.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return errnoError("mkdir", partial.string(), errno);
    }
  }
  if (!std::filesystem::is_directory(p, ec)) return Error("mkdir " + path + ": not a directory");
  return std::nullopt;
}

Status writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", path, errno);
  Status error;
  writeAll(fd, bytes, error);
  // Some file systems report a failed write only at close; an earlier write error is kept as the
  // cause.
  if (::close(fd) != 0 && !error) error = errnoError("close", path, errno);
  return error;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path target(path);
  std::random_device rd;
  std::string tmp = (target.parent_path() / ("." + target.filename().string() + ".tmp" +
                                             std::to_string(rd() % 1000000)))
                        .string();
  // O_EXCL makes the open fail if the random name is taken, so another writer's temporary file is
  // not overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", tmp, errno);
  // open() applies the umask; the data file must end up with exactly `mode` as a plain
  // rewrite with the same umask would give, so nothing more is done about permissions.
  Status error;
  writeAll(fd, bytes, error);
  // The data must be flushed before the rename, or a crash could leave the new name pointing at
  // incomplete content.
  if (!error && ::fsync(fd) != 0) error = errnoError("sync", tmp, errno);
  if (::close(fd) != 0 && !error) error = errnoError("close", tmp, errno);
  if (!error && ::rename(tmp.c_str(), path.c_str()) != 0) error = errnoError("rename", tmp, errno);
  if (error) {
    ::unlink(tmp.c_str());
    return error;
  }
  // Make the rename itself durable.
  int dirFd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place here, so a failure to open or flush the folder is not
  // reported.
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return std::nullopt;
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errnoError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

FileState fileState(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return FileState::kExists;
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return errno == ENOENT ? FileState::kMissing : FileState::kUnknown;
}

}  // namespace ombrix::platform
