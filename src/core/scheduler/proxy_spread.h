#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ombrix::scheduler {

// Which of `routes` (their keys: a proxy's scheme, host and port) the streamer known by
// `streamerKey` goes through: the one whose hash with it is highest (rendezvous
// hashing). The same streamer always gets the same route while the list holds it; a
// route added takes about 1/(n+1) of the streamers from the others and moves no one
// else, a route removed moves only its own. 0 for an empty list.
[[nodiscard]] std::size_t spreadOver(const std::string& streamerKey, const std::vector<std::string>& routes);

}  // namespace ombrix::scheduler
