/*
 * Picks the recording addresses of a live room. GetStreamUrl turns the quality name into a
 * position, then runs chooseQualityPosition separately on the HLS and the FLV addresses, so the
 * two can end at different qualities. The anchor name and room URL are filled in even when the
 * room is not live.
 */
#include "core/service/douyin/stream_selection.h"

#include <array>

#include "core/log/logger.h"

namespace ombrix::douyin {

namespace {

constexpr std::array<const char*, 4> kKeys = {"FULL_HD1", "HD1", "SD1", "SD2"};

// The order must match kKeys, since one position indexes both; the pointers hold only while `q`
// lives.
std::array<const std::string*, 4> inKeyOrder(const QualityUrls& q) {
  return {&q.FULL_HD1, &q.HD1, &q.SD1, &q.SD2};
}

const char* keyAt(int position) { return position < 0 ? "-" : kKeys[static_cast<std::size_t>(position)]; }

std::string urlAt(const QualityUrls& q, int position) {
  return position < 0 ? std::string() : *inKeyOrder(q)[static_cast<std::size_t>(position)];
}

}  // namespace

int chooseQualityPosition(const QualityUrls& urls, int wanted) {
  const auto all = inKeyOrder(urls);
  const int last = static_cast<int>(all.size()) - 1;
  if (wanted < 0 || wanted > last) wanted = 0;
  // The wanted quality, then downwards (nearest first), then the best of those above.
  for (int p = wanted; p <= last; ++p) {
    if (!all[static_cast<std::size_t>(p)]->empty()) return p;
  }
  // Reached when `wanted` and everything below it are empty: with wanted 2 and only HD1 filled,
  // positions 2 and 3 fail and 1 is returned.
  for (int p = 0; p < wanted; ++p) {
    if (!all[static_cast<std::size_t>(p)]->empty()) return p;
  }
  return -1;
}

StreamInfo GetStreamUrl(const DouyinRoomInfo& room, const std::string& qualityName) {
  StreamInfo out;
  out.AnchorName = room.AnchorName;
  out.RoomURL = room.RealURL;
  const LiveRoom& r = room.RoomInfo.Room;
  if (r.Status != 2) return out;

  const int known = qualityPosition(qualityName);
  const int wanted = known < 0 ? 0 : known;
  const int hls = chooseQualityPosition(r.StreamUrl.HlsPullUrlMap, wanted);
  const int flv = chooseQualityPosition(r.StreamUrl.FlvPullUrl, wanted);
  if (hls != wanted || flv != wanted) {
    OLOG("⚠️ 录制质量 {} ({}) 无直播流地址，改用 m3u8: {}, flv: {}", known < 0 ? "原画" : qualityName,
         keyAt(wanted), keyAt(hls), keyAt(flv));
  }
  out.IsLive = true;
  out.M3u8URL = urlAt(r.StreamUrl.HlsPullUrlMap, hls);
  out.FlvURL = urlAt(r.StreamUrl.FlvPullUrl, flv);
  out.RecordURL = out.M3u8URL;
  return out;
}

}  // namespace ombrix::douyin
