#include "core/service/douyin/stream_selection.h"

#include <array>

#include "core/log/logger.h"

namespace ombrix::douyin {

namespace {

constexpr const char* kChosenQuality = "原画";

std::array<const std::string*, 4> inKeyOrder(const QualityUrls& q) {
  return {&q.FULL_HD1, &q.HD1, &q.SD1, &q.SD2};
}

std::string firstNonEmpty(const QualityUrls& q) {
  for (const std::string* url : inKeyOrder(q)) {
    if (!url->empty()) return *url;
  }
  return {};
}

}  // namespace

StreamInfo GetStreamUrl(const DouyinRoomInfo& room) {
  StreamInfo out;
  out.AnchorName = room.AnchorName;
  const LiveRoom& r = room.RoomInfo.Room;
  if (r.Status != 2) return out;

  auto position = static_cast<std::size_t>(qualityPosition(kChosenQuality));
  std::string hls = *inKeyOrder(r.StreamUrl.HlsPullUrlMap)[position];
  if (hls.empty()) {
    OLOG("未获取到m3u8 url，自动重新获取");
    hls = firstNonEmpty(r.StreamUrl.HlsPullUrlMap);
    OLOG("重新获取m3u8 url ==>{}", hls);
  }
  std::string flv = *inKeyOrder(r.StreamUrl.FlvPullUrl)[position];
  if (flv.empty()) {
    OLOG("未获取到flv url，自动重新获取");
    flv = firstNonEmpty(r.StreamUrl.FlvPullUrl);
    OLOG("重新获取flv url ==>{}", flv);
  }
  out.IsLive = true;
  out.M3u8URL = hls;
  out.FlvURL = flv;
  out.RecordURL = hls;
  return out;
}

}  // namespace ombrix::douyin
