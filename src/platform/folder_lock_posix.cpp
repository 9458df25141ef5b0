#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/folder_lock.h"

namespace ombrix::platform {

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (handle_ < 0) return;
  // Closing the only descriptor of the open file drops the lock.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

FolderLockAttempt lockFolder(const std::string& folder) {
  FolderLockAttempt attempt;
  if (auto error = createDirectories(folder, 0755)) {
    attempt.error = error->message();
    return attempt;
  }
  std::string path = folder + "/.lock";
  // Close-on-exec: an ffmpeg or browser outliving this process must not keep the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    attempt.error = "open " + path + ": " + std::strerror(errno);
    return attempt;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int err = errno;
    if (err == EWOULDBLOCK) {
      attempt.heldElsewhere = true;
      char buf[32] = {};
      ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) attempt.holder += buf[i];
    } else {
      attempt.error = "flock " + path + ": " + std::strerror(err);
    }
    ::close(fd);
    return attempt;
  }
  // Who holds it, for the message a second program gives; a failure here is harmless.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  attempt.lock.emplace(FolderLock(fd));
  return attempt;
}

}  // namespace ombrix::platform
