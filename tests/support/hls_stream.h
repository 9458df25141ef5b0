#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "support/local_server.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A few seconds of test video and audio (ffmpeg's testsrc and sine), cut into one-second
// HLS segments at construction and served over plain HTTP on loopback:
//   finishedUrl() - the playlist with its end marker: ffmpeg copies it and exits 0;
//   liveUrl()     - the same segments without the end marker: ffmpeg keeps waiting for
//                   more, as on a live stream, until it is killed.
class HlsStream {
 public:
  struct Options {
    int seconds = 4;
    // Each segment is answered this late, so that a recording of the finished playlist
    // takes about seconds * segmentDelay instead of a blink.
    std::chrono::milliseconds segmentDelay{0};
  };

  HlsStream();
  explicit HlsStream(Options options);
  ~HlsStream();
  HlsStream(const HlsStream&) = delete;
  HlsStream& operator=(const HlsStream&) = delete;

  [[nodiscard]] std::string finishedUrl() const { return server_.baseUrl() + "/vod/index.m3u8"; }
  [[nodiscard]] std::string liveUrl() const { return server_.baseUrl() + "/live/index.m3u8"; }

  // Requests seen for either playlist and for segments.
  [[nodiscard]] int playlistRequests() const { return playlistRequests_; }
  [[nodiscard]] int segmentRequests() const { return segmentRequests_; }

 private:
  Options options_;
  TempDir dir_;
  std::string finished_;
  std::string live_;
  std::atomic<int> playlistRequests_{0};
  std::atomic<int> segmentRequests_{0};
  std::atomic<bool> stopping_{false};
  LocalServer server_;  // last: stops before what its handlers use goes
};

}  // namespace ombrix::test
