/*
 * Turns one free-space query into a yes or no, logging one line on each path.
 */
#include "core/detector/disk_check.h"

#include "core/log/logger.h"
#include "platform/disk_space.h"

namespace ombrix {

namespace {

// Bytes in units of 2^30, as the log shows them.
double gigabytes(std::int64_t bytes) { return static_cast<double>(bytes) * 9.313225746154785e-10; }

}  // namespace

bool checkDiskSpace(const std::string& path, std::int64_t bytesRequired) {
  platform::DiskSpace space = platform::queryDiskSpace(path);
  // Leaving here keeps the dereferences below off an empty optional.
  if (!space.freeBytes) {
    OLOG("⚠️ 无法获取磁盘空间信息: {}", space.measuredAt);
    return true;
  }
  // Compared in bytes, so a shortfall of one byte fails even though both logged figures may round
  // alike.
  if (*space.freeBytes < bytesRequired) {
    OLOG("⚠️ 磁盘空间不足: {} (可用: {:.2f}GB, 需要: {:.2f}GB)", space.measuredAt,
         gigabytes(*space.freeBytes), gigabytes(bytesRequired));
    return false;
  }
  OLOG("✅ 磁盘空间充足: {} (可用: {:.2f}GB)", space.measuredAt, gigabytes(*space.freeBytes));
  return true;
}

}  // namespace ombrix
