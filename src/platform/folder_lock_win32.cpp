/*
 * Locks a folder through a byte-range lock on its .lock file and gives the lock up by closing the
 * handle. lockFolder creates the folder, opens the file and tries the lock without waiting; on
 * success it records the process id and moves the open handle into the returned attempt. On
 * failure it closes any handle it opened and sets either heldElsewhere or error. A FolderLock owns
 * its handle alone: a move leaves -1 behind, so the destructor of the emptied object closes
 * nothing.
 */
#include <windows.h>

#include <string>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/wide_text_win32.h"

namespace ombrix::platform {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  // Without this test a self-move would release the lock and end up holding -1.
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  // INVALID_HANDLE_VALUE is -1 too, so this one value covers "no handle".
  if (handle_ == -1) return;
  // Closing the handle drops the lock.
  ::CloseHandle(asHandle(handle_));
  handle_ = -1;
}

FolderLockAttempt lockFolder(const std::string& folder) {
  FolderLockAttempt attempt;
  if (auto error = createDirectories(folder, 0755)) {
    attempt.error = error->message();
    return attempt;
  }
  std::string path = folder + "\\.lock";
  // Not inheritable: a child outliving this process must not keep the lock.
  HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    attempt.error = "CreateFileW " + path + ": error " + std::to_string(::GetLastError());
    return attempt;
  }
  // The lock covers a byte range far past the process id written at the start, so the
  // holder's id stays readable by a second program.
  OVERLAPPED at{};
  // Windows refuses reads of a range another handle has locked exclusively, hence the distance.
  // The range may lie beyond the end of the file, which does not grow for it; programs exclude
  // each other only if they lock the same byte.
  at.Offset = 0x40000000;
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    // Saved first, since the ReadFile below can replace the last error.
    DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      attempt.heldElsewhere = true;
      char buf[32] = {};
      DWORD n = 0;
      if (::ReadFile(file, buf, sizeof buf - 1, &n, nullptr)) {
        // Stops at the first non-digit: "4312\r\n" gives "4312", and a file still empty leaves
        // holder empty.
        for (DWORD i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) attempt.holder += buf[i];
      }
    } else {
      attempt.error = "LockFileEx " + path + ": error " + std::to_string(err);
    }
    ::CloseHandle(file);
    return attempt;
  }
  // Written only once the lock is held, so a losing program never overwrites the holder's id. If
  // the write fails, the lock still counts as taken.
  std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && ::SetEndOfFile(file)) {
    (void)::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  }
  attempt.lock.emplace(FolderLock(reinterpret_cast<std::intptr_t>(file)));
  return attempt;
}

}  // namespace ombrix::platform
