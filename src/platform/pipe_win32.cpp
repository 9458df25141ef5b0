#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/windows_error_win32.h"

namespace ombrix::platform {

// A PipeEnd keeps its HANDLE in the int: kernel handles are guaranteed to fit in 32 bits
// (so that 32- and 64-bit processes can share them), and -1 stays "none".

namespace {

HANDLE handleOf(int fd) { return LongToHandle(fd); }

int fdOf(HANDLE handle) { return HandleToLong(handle); }

Error lastError(const char* op) { return Error(std::string(op) + ": " + windowsErrorText(::GetLastError())); }

// Bytes waiting in the pipe; nullopt when the other end has gone (or this is no pipe),
// which a read then reports.
std::optional<DWORD> bytesWaiting(HANDLE handle) {
  DWORD available = 0;
  if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
  return available;
}

// Anonymous pipes cannot be waited on like sockets, so a wait looks at them this often.
constexpr std::chrono::milliseconds kPollSlice{10};

// Linux's pipe capacity, so that a child writing in bursts blocks about as often.
constexpr DWORD kPipeBuffer = 65536;

}  // namespace

PipeEnd::PipeEnd(PipeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PipeEnd::~PipeEnd() { close(); }

void PipeEnd::close() {
  if (fd_ >= 0) ::CloseHandle(handleOf(fd_));
  fd_ = -1;
}

int PipeEnd::release() { return std::exchange(fd_, -1); }

Result<std::size_t> PipeEnd::readSome(char* buffer, std::size_t size) const {
  if (size == 0) return std::size_t{0};
  HANDLE handle = handleOf(fd_);
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(handle, buffer, chunk, &n, nullptr)) {
      // A writer's zero-byte write arrives as an empty read; on a pipe only a broken
      // pipe is the end.
      if (n == 0 && ::GetFileType(handle) == FILE_TYPE_PIPE) continue;
      return static_cast<std::size_t>(n);
    }
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::size_t{0};
    return Error("read: " + windowsErrorText(err));
  }
}

Status PipeEnd::writeAll(std::string_view bytes) const {
  HANDLE handle = handleOf(fd_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAXDWORD));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &n, nullptr)) return lastError("write");
    done += n;
  }
  return std::nullopt;
}

Result<Pipe> makePipe() {
  // No security attributes: neither end is inheritable. A child gets an inheritable
  // duplicate of the one end meant for it, and only that child.
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBuffer)) return lastError("pipe");
  return Pipe{PipeEnd(fdOf(readEnd)), PipeEnd(fdOf(writeEnd))};
}

Wakeup::Wakeup() {
  auto pipe = makePipe();
  if (!pipe.ok()) return;
  pipe_ = std::move(pipe).value();
}

void Wakeup::drain() const {
  if (!pipe_.readEnd.isOpen()) return;
  // Only what is there, so that the read never blocks.
  char buf[64];
  for (;;) {
    auto waiting = bytesWaiting(handleOf(pipe_.readEnd.fd()));
    if (!waiting || *waiting == 0) return;
    DWORD n = 0;
    if (!::ReadFile(handleOf(pipe_.readEnd.fd()), buf, std::min<DWORD>(*waiting, sizeof buf), &n, nullptr)) {
      return;
    }
  }
}

void Wakeup::signal() const {
  if (!pipe_.writeEnd.isOpen()) return;
  // A pending signal already wakes every waiter; writing only into an empty pipe keeps
  // it far from full, so the write never blocks however often this is called.
  auto waiting = bytesWaiting(handleOf(pipe_.readEnd.fd()));
  if (waiting && *waiting > 0) return;
  char byte = 1;
  DWORD n = 0;
  (void)::WriteFile(handleOf(pipe_.writeEnd.fd()), &byte, 1, &n, nullptr);
}

Readiness waitReadable(const PipeEnd& end, const Wakeup* wakeup, std::chrono::milliseconds timeout) {
  const bool watchWakeup = wakeup != nullptr && wakeup->valid();
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (watchWakeup) {
      auto waiting = bytesWaiting(handleOf(wakeup->pipe_.readEnd.fd()));
      if (waiting && *waiting > 0) return Readiness::kWoken;
    }
    // An end that has gone (or an error) counts as readable: the read reports it.
    auto waiting = bytesWaiting(handleOf(end.fd()));
    if (!waiting || *waiting > 0) return Readiness::kReadable;
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return Readiness::kTimeout;
    // Rounded up, so that a wait never ends a little before its time.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    ::Sleep(static_cast<DWORD>(std::min(left, kPollSlice).count()));
  }
}

}  // namespace ombrix::platform
