#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

namespace ombrix::test {

// A live HLS stream as a stream server makes one, served over plain HTTP on loopback: a
// real ffmpeg encodes test video and audio (testsrc2 and sine, a small picture) in real
// time (-re) into one-second segments, with a rolling playlist of the last six in a
// folder of its own (older segments deleted). A client that follows url() finds a new
// segment listed every second for as long as it reads; the playlist never ends.
//
// The encoder starts with the first request of the playlist, which is answered once a
// first segment is listed, so that a test that never records costs nothing. It runs
// until the object goes, which kills and reaps it.
class LiveHlsStream {
 public:
  LiveHlsStream();
  ~LiveHlsStream();
  LiveHlsStream(const LiveHlsStream&) = delete;
  LiveHlsStream& operator=(const LiveHlsStream&) = delete;

  [[nodiscard]] std::string url() const { return server_.baseUrl() + "/live/index.m3u8"; }

  // The broadcast stops: the encoder ends and is not started again; the playlist stays
  // as it last was (no new segment, no end tag), as a stream server may go on serving a
  // stream that is gone.
  void endBroadcast();

 private:
  // Starts the encoder unless it runs; false when it cannot be started or has ended.
  bool encoderRunning();
  // Waits until the encoder has listed a first segment; false when it never does.
  bool firstSegmentListed();

  TempDir dir_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::optional<platform::ChildProcess> encoder_;  // guarded by mutex_
  LocalServer server_;  // last: stops before the encoder and its folder go
};

}  // namespace ombrix::test
