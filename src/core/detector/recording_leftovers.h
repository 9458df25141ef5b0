#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

// What a program that was killed can leave in the record folders.
struct Leftover {
  enum class Kind {
    kRewriteTemp,      // "<recording>.mp4.part": a rewrite that never finished
    kTransportStream,  // a single-file recording still in MPEG-TS under the name ".mp4"/".flv"
  };
  Kind kind;
  std::string path;
  std::string format;  // "mp4" or "flv", lower case
};

// The format ("mp4" or "flv", lower case) when `fileName` is how the recorder names a
// single file of an MP4 or FLV setting in the record folder `folderName`:
// "<folder>_YYYY-MM-DD_hh-mm-ss[_<copy>].<format>".
[[nodiscard]] std::optional<std::string> singleRecordingFormat(const std::string& folderName,
                                                               const std::string& fileName);

// Whether the file starts as an MPEG transport stream does (a sync byte every 188 bytes).
[[nodiscard]] bool holdsTransportStream(const std::filesystem::path& file);

// The leftovers in the record folders directly under `saveRoot`. Only regular files
// (never through a link) last written before `writtenBefore` and not held by a running
// recording of this process: whatever this run writes is newer.
[[nodiscard]] std::vector<Leftover> findLeftovers(const std::string& saveRoot,
                                                  std::filesystem::file_time_type writtenBefore);

// Whether the leftover may still be touched now: unchanged since the search, as above.
[[nodiscard]] bool stillLeftOver(const Leftover& leftover, std::filesystem::file_time_type writtenBefore);

}  // namespace ombrix
