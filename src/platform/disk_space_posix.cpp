#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <limits>

#include "platform/disk_space.h"

namespace ombrix::platform {

namespace {

// The folder itself when it exists, else the closest parent that does: a save root that
// has not been made yet lives on the volume of that parent.
std::filesystem::path nearestExisting(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path.empty() ? fs::path(".") : fs::path(path).lexically_normal();
  std::error_code ec;
  while (!fs::exists(p, ec)) {
    fs::path parent = p.parent_path();
    if (parent.empty()) return p.is_absolute() ? p.root_path() : fs::path(".");
    if (parent == p) return p;
    p = parent;
  }
  return p;
}

}  // namespace

DiskSpace queryDiskSpace(const std::string& path) {
  DiskSpace out;
  std::filesystem::path at = nearestExisting(path);
  out.measuredAt = at.string();
  struct statvfs info {};
  if (::statvfs(at.c_str(), &info) != 0) return out;
  // Cap instead of wrapping: the platform reports unsigned counts, callers a signed one.
  unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  out.freeBytes = static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
  unsigned long long total = static_cast<unsigned long long>(info.f_blocks) * info.f_frsize;
  out.totalBytes = static_cast<std::int64_t>(total > kMax ? kMax : total);
  struct stat st {};
  out.volume = ::stat(at.c_str(), &st) == 0 ? std::to_string(static_cast<unsigned long long>(st.st_dev)) : out.measuredAt;
  return out;
}

}  // namespace ombrix::platform
