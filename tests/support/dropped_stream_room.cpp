/*
 * Simulates a stream outage that ends when the room page is next requested, and measures it
 * afterwards. drop notes the time and makes the stream server drop connections; the page handler,
 * on a server thread, undoes that and notes the second time. gap then compares both times with the
 * served segments.
 */
#include "support/dropped_stream_room.h"

#include "support/live_room_page.h"

namespace ombrix::test {

DroppedStreamRoom::DroppedStreamRoom(FakeDouyin& fake, HlsStream& hls, const std::string& roomId,
                                     const std::string& nickname)
    : hls_(hls) {
  LiveRoomPageOptions options;
  options.nickname = nickname;
  options.status = 2;
  options.roomId = roomId;
  options.hlsFullHd = options.hlsHd = hls.rollingUrl();
  const std::string page = liveRoomPage(options);
  // The handler keeps a pointer to this object, which therefore has to outlive the requests for
  // its page.
  fake.route("live.douyin.com", "/" + roomId, [this, page](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      if (droppedAt_ && !restoredAt_) {
        hls_.setDropping(false);
        restoredAt_ = Clock::now();
      }
    }
    res.set_content(page, "text/html; charset=utf-8");
  });
}

void DroppedStreamRoom::drop() {
  std::lock_guard lock(mutex_);
  droppedAt_ = Clock::now();
  hls_.setDropping(true);
}

std::optional<DroppedStreamRoom::Gap> DroppedStreamRoom::gap() const {
  Clock::time_point dropped, restored;
  {
    std::lock_guard lock(mutex_);
    if (!droppedAt_ || !restoredAt_) return std::nullopt;
    dropped = *droppedAt_;
    restored = *restoredAt_;
  }
  std::optional<HlsStream::Served> before, after;
  for (const HlsStream::Served& s : hls_.served()) {
    // Keeps the latest segment before the drop, while the next line keeps the first one after the
    // restore. Segments 14 and 17 would give missing() = 17 - 14 - 1 = 2.
    if (s.at < dropped) before = s;
    if (s.at >= restored && !after) after = s;
  }
  if (!before || !after) return std::nullopt;
  return Gap{std::chrono::duration<double>(after->at - before->at).count(), before->index, after->index};
}

}  // namespace ombrix::test
