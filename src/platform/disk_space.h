#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrix::platform {

// The free space of the volume that holds a folder.
struct DiskSpace {
  // What was measured, for the log: the drive root on Windows, the nearest existing
  // ancestor of the folder elsewhere.
  std::string measuredAt;
  // Bytes the calling user may still write; nullopt when the query failed.
  std::optional<std::int64_t> freeBytes;
};

// Windows: GetDiskFreeSpaceExW on the drive root of `path` ("D:\" for "D:..."; "C:\" for
// relative, network and empty paths). POSIX: statvfs on the nearest existing ancestor of
// `path` (the folder need not exist yet), f_bavail * f_frsize.
[[nodiscard]] DiskSpace queryDiskSpace(const std::string& path);

}  // namespace ombrix::platform
