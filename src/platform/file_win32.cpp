#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/wide_text_win32.h"
#include "platform/windows_error_win32.h"

// Paths arrive in UTF-8 and are turned into UTF-16 for every call, so that any name
// (Chinese streamer names included) works whatever the system's code page. The `mode`
// arguments are POSIX permission bits: Windows files take their rights from the folder,
// so they are ignored here.

namespace ombrix::platform {

namespace {

Error lastError(const std::string& op, const std::string& path) {
  return Error(op + " " + path + ": " + windowsErrorText(::GetLastError()));
}

// The int of a WritableFile holds its HANDLE: kernel handles fit in 32 bits.
HANDLE handleOf(int fd) { return LongToHandle(fd); }

// Writes all of `bytes`, retrying after short writes.
std::size_t writeAll(HANDLE file, std::string_view bytes, Status& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
      error = Error("write: " + windowsErrorText(::GetLastError()));
      return done;
    }
    done += n;
  }
  error.reset();
  return done;
}

bool isDirectory(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Where the folders of `path` end, shortest first ("C:\a", "C:\a\b"), leaving out the
// drive ("C:\") and a network share ("\\server\share"), which cannot be created.
std::vector<std::size_t> folderEnds(const std::string& path) {
  std::size_t start = 0;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // \\server\share: the first folder that can be created comes after both.
    std::size_t server = path.find_first_of("\\/", 2);
    std::size_t share =
        server == std::string::npos ? std::string::npos : path.find_first_of("\\/", server + 1);
    start = share == std::string::npos ? path.size() : share + 1;
  } else if (path.size() >= 2 && path[1] == ':') {
    start = path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  } else if (!path.empty() && isSeparator(path[0])) {
    start = 1;
  }
  std::vector<std::size_t> ends;
  for (std::size_t i = start; i <= path.size(); ++i) {
    if ((i == path.size() || isSeparator(path[i])) && i > start && !isSeparator(path[i - 1])) {
      ends.push_back(i);
    }
  }
  return ends;
}

// Renaming over a file fails for a moment while another program (a virus scanner, an
// indexer) has it open without allowing deletion; a few short retries ride that out.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD err = ::GetLastError();
    if (attempt >= 5 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) return false;
    ::Sleep(20);
    ::SetLastError(err);
  }
}

}  // namespace

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::CloseHandle(handleOf(fd_));
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::CloseHandle(handleOf(fd_));
}

Result<WritableFile> WritableFile::openAppend(const std::string& path, unsigned /*mode*/) {
  // Append-only access makes every write land at the end, as O_APPEND does. Others may
  // read, rename or delete the file meanwhile (a log being looked at or rotated).
  HANDLE file = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError("open", path);
  return WritableFile(HandleToLong(file));
}

std::size_t WritableFile::write(std::string_view bytes, Status& error) {
  if (fd_ < 0) {
    error = Error("write: file not open");
    return 0;
  }
  return writeAll(handleOf(fd_), bytes, error);
}

Status WritableFile::sync() {
  if (fd_ < 0) return Error("sync: file not open");
  if (!::FlushFileBuffers(handleOf(fd_))) return Error("sync: " + windowsErrorText(::GetLastError()));
  return std::nullopt;
}

Status createDirectories(const std::string& path, unsigned /*mode*/) {
  for (std::size_t end : folderEnds(path)) {
    std::wstring folder = widen(path.substr(0, end));
    if (isDirectory(folder)) continue;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastError("mkdir", path.substr(0, end));
    }
  }
  if (!isDirectory(widen(path))) return Error("mkdir " + path + ": not a directory");
  return std::nullopt;
}

Status writeFile(const std::string& path, std::string_view bytes, unsigned /*mode*/) {
  OwnedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lastError("open", path);
  Status error;
  writeAll(file.get(), bytes, error);
  if (error) return error;
  if (!::CloseHandle(file.release())) return lastError("close", path);
  return std::nullopt;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned /*mode*/) {
  std::size_t slash = path.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device rd;
  std::string tmp = folder + "." + name + ".tmp" + std::to_string(rd() % 1000000);
  std::wstring wideTmp = widen(tmp);
  OwnedHandle file(
      ::CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lastError("open", tmp);
  Status error;
  writeAll(file.get(), bytes, error);
  if (!error && !::FlushFileBuffers(file.get())) error = lastError("sync", tmp);
  if (!::CloseHandle(file.release()) && !error) error = lastError("close", tmp);
  // Write-through: the rename is on the disk when this returns, as the folder's fsync
  // makes it on Linux.
  if (!error && !replaceFile(wideTmp, widen(path))) error = lastError("rename", tmp);
  if (error) {
    ::DeleteFileW(wideTmp.c_str());
    return error;
  }
  return std::nullopt;
}

Result<std::string> readFile(const std::string& path) {
  OwnedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lastError("open", path);
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return lastError("read", path);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

FileState fileState(const std::string& path) {
  if (::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return FileState::kExists;
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FileState::kMissing;
    default:
      return FileState::kUnknown;
  }
}

}  // namespace ombrix::platform
