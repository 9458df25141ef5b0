/*
 * Pairs each streamer's ID and name with the folder name recordName derives from that name, in the
 * list's order.
 */
#include "core/recordings/streamer_folders.h"

#include "core/naming/record_naming.h"

namespace ombrix::recordings {

std::vector<StreamerFolder> streamerFolders(const std::vector<Streamer>& streamers) {
  std::vector<StreamerFolder> out;
  out.reserve(streamers.size());
  for (const Streamer& s : streamers) out.push_back({s.ID, s.Name, recordName(s.Name)});
  return out;
}

}  // namespace ombrix::recordings
