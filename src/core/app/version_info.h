#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace ombrix {

// The published release, as the update manifest describes it.
struct VersionInfo {
  std::string Version;
  std::int64_t VersionCode = 0;
  std::string DownloadURL;
  std::string FileSize;
  std::string UpdateLog;
  std::string ReleaseDate;
  std::string MinSupportVersion;
};

// Reads a manifest: keys matched regardless of case, unknown members ignored, absent or
// null members left empty; a member of the wrong type (a version code as text or with a
// fraction) fails the whole read.
[[nodiscard]] Result<VersionInfo> parseVersionInfo(const std::string& text);

}  // namespace ombrix
