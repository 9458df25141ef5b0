#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/local_server.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A few seconds of test video and audio (ffmpeg's testsrc and sine), cut into one-second
// HLS segments at construction and served over plain HTTP on loopback:
//   finishedUrl() - the playlist with its end marker: ffmpeg copies it and exits 0;
//   liveUrl()     - the same segments without the end marker: ffmpeg keeps waiting for
//                   more, as on a stalled live stream, until it is killed;
//   rollingUrl()  - a live stream: from its first request on, one more segment every
//                   second (three at the start, a window of five), and the end marker
//                   once all have been listed.
class HlsStream {
 public:
  struct Options {
    int seconds = 4;
    // Each segment is answered this late, so that a recording of the finished playlist
    // takes about seconds * segmentDelay instead of a blink.
    std::chrono::milliseconds segmentDelay{0};
    // The video encoder: libx264, or libx265 for a stream that FLV cannot hold.
    std::string videoEncoder = "libx264";
    // When set (ffmpeg's spelling, "24M"): a noisy 720p picture at that rate, for a
    // stream of a real broadcast's weight; else a tiny picture of a few kbit/s.
    std::string videoBitrate;
  };

  // A segment of the rolling stream as it went out.
  struct Served {
    int index;
    std::chrono::steady_clock::time_point at;
  };

  HlsStream();
  explicit HlsStream(Options options);
  ~HlsStream();
  HlsStream(const HlsStream&) = delete;
  HlsStream& operator=(const HlsStream&) = delete;

  [[nodiscard]] std::string finishedUrl() const { return server_.baseUrl() + "/vod/index.m3u8"; }
  [[nodiscard]] std::string liveUrl() const { return server_.baseUrl() + "/live/index.m3u8"; }
  [[nodiscard]] std::string rollingUrl() const { return server_.baseUrl() + "/rolling/index.m3u8"; }

  // The bytes of all segments: what a recording of the whole stream holds, about.
  [[nodiscard]] std::uintmax_t bytes() const;

  // Requests seen for either playlist and for segments.
  [[nodiscard]] int playlistRequests() const { return playlistRequests_; }
  [[nodiscard]] int segmentRequests() const { return segmentRequests_; }

  // While set, every request of the rolling stream has its connection dropped after the
  // answer's head, as when a stream server goes away for a moment.
  void setDropping(bool dropping) { dropping_ = dropping; }
  [[nodiscard]] bool dropping() const { return dropping_; }
  [[nodiscard]] int droppedRequests() const { return dropped_; }
  // The rolling stream's segments served so far, in order.
  [[nodiscard]] std::vector<Served> served() const;

 private:
  [[nodiscard]] std::string rollingPlaylist();

  Options options_;
  TempDir dir_;
  std::string finished_;
  std::string live_;
  std::atomic<int> playlistRequests_{0};
  std::atomic<int> segmentRequests_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> dropping_{false};
  std::atomic<int> dropped_{0};
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> rollingStart_;  // guarded by mutex_
  std::vector<Served> served_;                                         // guarded by mutex_
  LocalServer server_;  // last: stops before what its handlers use goes
};

}  // namespace ombrix::test
