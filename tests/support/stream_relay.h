#pragma once

#include <atomic>
#include <string>

#include "support/local_server.h"

namespace ombrix::test {

// A stream server in front of another (a local HLS stream's), passing every GET on as
// it is, that a test makes fail the way a stream's server does: drop the connection of
// the next playlist request, once; or answer 404 to everything from now on (an address
// that has expired). Plain HTTP on loopback.
class StreamRelay {
 public:
  // `upstream`: "http://127.0.0.1:PORT" of the server passed on to.
  explicit StreamRelay(std::string upstream);
  ~StreamRelay();
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  // The address of `path` here, for `path` upstream ("/rolling/index.m3u8").
  [[nodiscard]] std::string url(const std::string& path) const { return server_.baseUrl() + path; }

  void dropNextPlaylist() { dropNext_ = true; }
  void refuseFromNowOn() { refusing_ = true; }

  [[nodiscard]] int playlistsDropped() const { return dropped_; }
  // Playlist requests passed on since the drop (none before it counts).
  [[nodiscard]] int playlistsAfterDrop() const { return afterDrop_; }

 private:
  std::string upstream_;
  std::atomic<bool> dropNext_{false};
  std::atomic<bool> refusing_{false};
  std::atomic<int> dropped_{0};
  std::atomic<int> afterDrop_{0};
  LocalServer server_;  // last: stops before what its handlers use goes
};

}  // namespace ombrix::test
