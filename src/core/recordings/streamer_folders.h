#pragma once

#include <vector>

#include "core/recordings/recording_library.h"
#include "core/storage/records.h"

namespace ombrix::recordings {

// The list's streamers with the folder the recorder gives each one's recordings.
[[nodiscard]] std::vector<StreamerFolder> streamerFolders(const std::vector<Streamer>& streamers);

}  // namespace ombrix::recordings
