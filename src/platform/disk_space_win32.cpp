#include <windows.h>

#include <string>

#include "platform/disk_space.h"
#include "platform/wide_text_win32.h"

namespace ombrix::platform {

namespace {

// "D:\" for a path that starts with a drive letter and a colon (the letter keeps its
// case); "C:\" for everything else, network and relative paths included.
std::string driveRoot(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  return "C:\\";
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
  out.totalBytes = static_cast<std::int64_t>(total.QuadPart);
  out.volume = out.measuredAt;
  // "d:\" and "D:\" are one drive.
  if (out.volume[0] >= 'a' && out.volume[0] <= 'z') out.volume[0] = static_cast<char>(out.volume[0] - 'a' + 'A');
  return out;
}

}  // namespace ombrix::platform
