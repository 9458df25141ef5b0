#include <windows.h>

#include <string>

#include "platform/disk_space.h"

namespace ombrix::platform {

namespace {

// "D:\" for a path that starts with a drive letter and a colon (the letter keeps its
// case); "C:\" for everything else, network and relative paths included.
std::string driveRoot(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  return "C:\\";
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

DiskSpace queryDiskSpace(const std::string& path) {
  DiskSpace out;
  out.measuredAt = driveRoot(path);
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  if (::GetDiskFreeSpaceExW(widen(out.measuredAt).c_str(), &freeToCaller, &total, &totalFree) == 0) {
    return out;
  }
  out.freeBytes = static_cast<std::int64_t>(freeToCaller.QuadPart);
  return out;
}

}  // namespace ombrix::platform
