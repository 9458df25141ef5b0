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
  // The volume's size; nullopt when the query failed.
  std::optional<std::int64_t> totalBytes;
  // Names the volume: two folders with the same text lie on the same volume (the drive
  // root on Windows, the device number elsewhere). Empty when the query failed.
  std::string volume;
};

// Windows: GetDiskFreeSpaceExW on the drive root of `path` ("D:\" for "D:..."; "C:\" for
// relative, network and empty paths). POSIX: statvfs on the nearest existing ancestor of
// `path` (the folder need not exist yet), f_bavail * f_frsize, the size f_blocks * f_frsize
// and the volume stat's st_dev.
[[nodiscard]] DiskSpace queryDiskSpace(const std::string& path);

}  // namespace ombrix::platform
