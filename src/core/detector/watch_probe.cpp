#include "core/detector/watch_probe.h"

#include <re2/re2.h>

#include "core/log/logger.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/stream_data.h"
#include "core/service/douyin/stream_selection.h"

namespace ombrix {

WatchProbe probeStreamer(const std::string& url, const utils::CancelToken& cancel,
                         const WatchProbeOptions& watchOptions) {
  WatchProbe probe;
  douyin::DouyinHosts hosts = douyin::currentHosts();
  std::string roomAddress = url;
  if (url.find(hosts.main + "/user/") != std::string::npos ||
      url.find(hosts.shortLink + "/") != std::string::npos) {
    OLOG("🔍 检测用户主页直播状态: {}", url);
    douyin::ProbeOptions options;
    options.cancel = cancel;
    if (watchOptions.userPage) options.timings = *watchOptions.userPage;
    options.browserCandidates = watchOptions.browserCandidates;
    douyin::UserPageStatus status = douyin::CheckUserPageLiveStatus(url, options);
    probe.nickname = status.nickname;
    if (!status.live || status.roomId.empty()) {
      OLOG("💤 主播 {} 当前未开播", status.nickname);
      probe.outcome = WatchProbe::Outcome::kOffline;
      return probe;
    }
    probe.roomId = status.roomId;
    roomAddress = hosts.liveRoomLink(status.roomId);
    OLOG("✅ 主播 {} 正在直播，房间ID: {}", status.nickname, status.roomId);
  } else {
    RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/(\d+))"), &probe.roomId);
  }

  OLOG("🌐 使用浏览器检测直播间状态: {}", roomAddress);
  douyin::RoomProbeOptions options;
  options.cancel = cancel;
  if (watchOptions.room) options.timings = *watchOptions.room;
  options.browserCandidates = watchOptions.browserCandidates;
  auto [room, anchorName] = douyin::GetLiveRoomInfoByBrowser(roomAddress, options);
  if (anchorName.empty()) {
    probe.outcome = WatchProbe::Outcome::kNoData;
    return probe;
  }
  probe.anchorName = anchorName;
  if (watchOptions.onRoomData) watchOptions.onRoomData(anchorName);
  probe.room = room;
  probe.stream = douyin::GetStreamUrl(room);
  probe.stream.AnchorName = anchorName;
  if (!probe.stream.IsLive) {
    OLOG("💤 主播 {} 当前未开播", anchorName);
    probe.outcome = WatchProbe::Outcome::kOffline;
    return probe;
  }
  OLOG("✅ 主播 {} 正在直播!", anchorName);
  probe.outcome = WatchProbe::Outcome::kLive;
  return probe;
}

}  // namespace ombrix
