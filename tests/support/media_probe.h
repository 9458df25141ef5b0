#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrix::test {

// What the real ffprobe says about a media file.
struct MediaInfo {
  std::string formatName;           // e.g. "mpegts", "flv", "mov,mp4,m4a,3gp,3g2,mj2"
  double duration = 0;              // seconds
  std::vector<std::string> codecs;  // one per stream, in order
};

// nullopt when ffprobe cannot read the file.
[[nodiscard]] std::optional<MediaInfo> probeMedia(const std::filesystem::path& file);

// The types of an ISO media file's top-level boxes, in file order ("ftyp", "moov", ...).
[[nodiscard]] std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);

}  // namespace ombrix::test
