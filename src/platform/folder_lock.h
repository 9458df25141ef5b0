#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrix::platform {

struct FolderLockAttempt;

// An exclusive lock on a folder, held until the object goes: the lock file ".lock" in
// the folder, locked with flock (LockFileEx on Windows). The system drops it when the
// process ends in any way, so a crash never leaves a stale lock; children started later
// do not inherit it.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  friend FolderLockAttempt lockFolder(const std::string& folder);
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  void release();

  std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
};

// What came of trying to lock a folder.
struct FolderLockAttempt {
  std::optional<FolderLock> lock;  // set when this process holds it now
  bool heldElsewhere = false;      // another process holds it
  std::string holder;              // the holder's process id, when it could be read
  std::string error;               // why it could not be tried (folder, file), otherwise
};

// Creates the folder when missing (mode 0755) and takes its lock without waiting; the
// lock file then holds this process's id.
[[nodiscard]] FolderLockAttempt lockFolder(const std::string& folder);

}  // namespace ombrix::platform
