#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/utils/cancel_token.h"

namespace ombrix {

// How long the look at an HLS address may take in all, redirects and a variant
// playlist included.
inline constexpr std::chrono::milliseconds kHlsCheckBudget{5000};

// What a look at an HLS address found.
struct HlsCheck {
  bool ok = false;         // the playlist answered and lists a segment
  bool cancelled = false;  // cut short by the token: says nothing about the address
  bool ended = false;      // ok, but the playlist has its end marker: no more will come
  std::string reason;      // why not, for the log (empty when ok)
};

// Whether ffmpeg can start on `url`: the playlist answers with status 2xx and lists at
// least one segment, or is a master playlist one of whose variant playlists does, all
// within `budget`. Segments themselves are not fetched. Uses the program's HTTP client
// (the [network] settings apply) with the recorder's user agent; the address's own
// parameters (an `expire` time among them) are not looked at. Blocks the calling
// thread; cancelling `cancel` ends it within moments.
[[nodiscard]] HlsCheck checkHlsPlaylist(const std::string& url, const utils::CancelToken& cancel,
                                        std::chrono::milliseconds budget = kHlsCheckBudget);

// Whether `url` is an http or https address (the scheme in any case).
[[nodiscard]] bool isHttpAddress(const std::string& url);

// Whether `playlist` (the text of an m3u8 answer) is a media playlist that lists a
// segment; for a master playlist, its variant addresses in order (as written).
struct PlaylistShape {
  bool isPlaylist = false;  // begins with #EXTM3U
  bool hasSegment = false;
  bool ended = false;       // carries #EXT-X-ENDLIST
  std::vector<std::string> variants;
};
[[nodiscard]] PlaylistShape readPlaylistShape(const std::string& playlist);

}  // namespace ombrix
