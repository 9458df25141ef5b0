#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/handle_win32.h"
#include "platform/paths.h"
#include "platform/wide_text_win32.h"
#include "platform/windows_error_win32.h"

namespace ombrix::platform {

namespace {

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
  if (n == 0 || n >= size) return std::nullopt;  // changed in between: as if unset
  value.resize(n);
  return value;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or "\\server\share\...": what does not depend on the current directory.
bool isAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool isFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name with a folder or drive part is not looked up on the search path.
bool hasDirectoryPart(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool hasExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::size_t folder = name.find_last_of("\\/:");
  return dot != std::string::npos && (folder == std::string::npos || dot > folder);
}

// The extensions PATHEXT lists (".com", ".exe", ...), in its order, lower case for the
// paths they end up in; the system's own list when it is unset.
std::vector<std::string> executableExtensions() {
  std::string list = narrow(environmentVariable(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD"));
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string ext = list.substr(start, end - start);
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ext.size() > 1 && ext[0] == '.') out.push_back(ext);
    start = end + 1;
  }
  return out;
}

// `base` as it is, then with each executable extension when it has none of its own.
std::optional<std::string> firstExisting(const std::string& base,
                                         const std::vector<std::string>& extensions) {
  if (isFile(base)) return base;
  if (hasExtension(base)) return std::nullopt;
  for (const std::string& ext : extensions) {
    if (isFile(base + ext)) return base + ext;
  }
  return std::nullopt;
}

// The user's local application data folder (%LOCALAPPDATA%). The variable comes first,
// as XDG variables do on Linux, so that a test or a user can move it; the known folder
// is asked when it is unset.
std::optional<std::string> localAppData() {
  if (auto value = environmentVariable(L"LOCALAPPDATA"); value && isAbsolute(*value)) return narrow(*value);
  wchar_t* folder = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder != nullptr) {
    out = narrow(folder);
  }
  ::CoTaskMemFree(folder);
  if (out && out->empty()) out.reset();
  return out;
}

}  // namespace

std::optional<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  // Paths may exceed MAX_PATH; a full buffer means the name was cut short.
  while (buf.size() <= 65536) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
  return std::nullopt;
}

std::optional<std::string> currentDirectory() {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring buf(size, L'\0');
  DWORD n = ::GetCurrentDirectoryW(size, buf.data());
  if (n == 0 || n >= size) return std::nullopt;
  return narrow(std::wstring_view(buf.data(), n));
}

std::optional<std::string> homeDirectory() {
  auto home = environmentVariable(L"USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return narrow(*home);
}

bool isWritableDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  // Access rights on Windows are lists that only the file system evaluates fully (and a
  // read-only attribute on a folder means nothing), so the only true answer is a try:
  // a file that deletes itself when its handle closes, also if this process dies.
  static std::atomic<unsigned> counter{0};
  std::string folder = dir;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string probe = folder + ".ombrix-write-check-" + std::to_string(::GetCurrentProcessId()) + "-" +
                        std::to_string(counter.fetch_add(1));
    OwnedHandle file(
        ::CreateFileW(widen(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file) return true;
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

std::optional<std::string> userStateDirectory() { return localAppData(); }

std::optional<std::string> userDataDirectory() { return localAppData(); }

Status changeDirectory(const std::string& dir) {
  if (::SetCurrentDirectoryW(widen(dir).c_str())) return std::nullopt;
  return Error("chdir " + dir + ": " + windowsErrorText(::GetLastError()));
}

std::optional<std::string> findOnSearchPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const std::vector<std::string> extensions = executableExtensions();
  if (hasDirectoryPart(name)) return firstExisting(name, extensions);
  // Only PATH: unlike the command prompt, the current directory is not searched first,
  // so a program dropped into a working folder is never run in place of the real one.
  auto path = environmentVariable(L"PATH");
  if (!path) return std::nullopt;
  std::string dirs = narrow(*path);
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(';', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    // Entries may be quoted ("C:\Program Files\x"); empty ones name nothing.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    if (auto found = firstExisting(dir + name, extensions)) return found;
  }
  return std::nullopt;
}

}  // namespace ombrix::platform
