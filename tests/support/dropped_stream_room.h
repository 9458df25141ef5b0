#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "support/fake_douyin.h"
#include "support/hls_stream.h"

namespace ombrix::test {

// A live room on the fake Douyin whose stream (the HLS stream's rolling playlist) has a
// blip: from drop() on, the stream server drops every connection, until the room page is
// read again, that is, until the recorder looks at the room once more. Without a quick
// look the blip lasts as long as the recorder's pause.
class DroppedStreamRoom {
 public:
  using Clock = std::chrono::steady_clock;

  DroppedStreamRoom(FakeDouyin& fake, HlsStream& hls, const std::string& roomId, const std::string& nickname);

  void drop();

  // Between the last segment served before the blip and the first one after it.
  struct Gap {
    double seconds = 0;   // wall-clock time with no segment going out
    int lastBefore = -1;  // segment numbers (one second each)
    int firstAfter = -1;
    // Segments of the broadcast that neither recording fetched (the second starts a few
    // segments behind the live edge, so this can be 0 even with a gap in time).
    [[nodiscard]] int missing() const { return std::max(0, firstAfter - lastBefore - 1); }
  };
  // Once a segment has been served after the blip.
  [[nodiscard]] std::optional<Gap> gap() const;

 private:
  HlsStream& hls_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> droppedAt_;   // guarded by mutex_
  std::optional<Clock::time_point> restoredAt_;  // guarded by mutex_
};

}  // namespace ombrix::test
