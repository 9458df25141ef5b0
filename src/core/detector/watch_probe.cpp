#include "core/detector/watch_probe.h"

#include <re2/re2.h>

#include "core/detector/door_probe.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/douyin_hosts.h"
#include "core/service/douyin/share_page.h"
#include "core/service/douyin/stream_data.h"
#include "core/service/douyin/stream_selection.h"

namespace ombrix {

namespace {

// A read of the budget for one page request, held until the read is over; nullopt when
// the cycle was cancelled meanwhile.
std::optional<scheduler::RequestBudget::Read> takeRead(const WatchProbeOptions& options,
                                                       const utils::CancelToken& cancel) {
  if (options.budget == nullptr) {
    if (cancel.isCancelled()) return std::nullopt;
    if (options.onReadGranted) options.onReadGranted();
    return scheduler::RequestBudget::Read();
  }
  scheduler::RequestBudget::Read read = options.budget->acquire(cancel);
  if (!read.held()) return std::nullopt;
  if (options.onReadGranted) options.onReadGranted();
  return read;
}

// The same before a browser probe, unless the shared browser takes it (it spends the
// budget for its own page loads, then waits for a probe slot).
std::optional<scheduler::RequestBudget::Read> takeBrowserRead(const WatchProbeOptions& options,
                                                              const utils::CancelToken& cancel) {
  if (options.shared != nullptr) {
    if (cancel.isCancelled()) return std::nullopt;
    if (options.onReadGranted) options.onReadGranted();
    return scheduler::RequestBudget::Read();
  }
  return takeRead(options, cancel);
}

// A room that says it is live but whose page gave no HLS address at all.
bool liveWithoutHls(const douyin::DouyinRoomInfo& room) {
  const douyin::LiveRoom& r = room.RoomInfo.Room;
  const douyin::QualityUrls& m = r.StreamUrl.HlsPullUrlMap;
  return r.Status == 2 && r.StreamUrl.HlsPullUrl.empty() && m.FULL_HD1.empty() && m.HD1.empty() && m.SD1.empty() &&
         m.SD2.empty();
}

struct RoomRead {
  douyin::DouyinRoomInfo room;
  std::string anchorName;  // empty: no room data
  douyin::Door door = douyin::Door::kRoomRender;  // which read gave it
};

// The live-room page at `address`: over HTTP first when the options say so and the
// address is a live-room link, else (or when HTTP gives no room data) in the browser.
RoomRead readRoom(const std::string& address, bool isRoomLink, const utils::CancelToken& cancel,
                  const WatchProbeOptions& watchOptions, WatchProbe& probe) {
  if (watchOptions.roomProbe == RoomProbe::kHttpFirst && isRoomLink) {
    douyin::RoomPageRead read;
    {
      auto turn = takeRead(watchOptions, cancel);
      if (!turn) return {};
      OLOG("🔍 使用HTTP检测直播间状态: {}", address);
      read = douyin::ReadRoomPage(address, cancel, watchOptions.curlProxy());
      // Told before the read is given back, so that a pause it starts holds the next one.
      if (watchOptions.budget && !read.room.AnchorName.empty()) watchOptions.budget->reportGood();
      if (watchOptions.budget && read.blocked) watchOptions.budget->reportBlocked();
    }
    if (!read.room.AnchorName.empty() && !liveWithoutHls(read.room)) {
      return {read.room, read.room.AnchorName, douyin::Door::kRoomPage};
    }
    // A cancelled fetch says nothing about the page.
    if (cancel.isCancelled()) return {};
    if (read.blocked) {
      // Asking the browser now would only prolong the ban.
      probe.blocked = true;
      return {};
    }
    if (read.room.AnchorName.empty()) {
      OLOG("⚠️ HTTP未取得直播间数据，改用浏览器: {}", address);
    } else {
      // The page's source may leave the addresses to its scripts.
      OLOG("⚠️ HTTP读到直播中但没有HLS地址，改用浏览器: {}", address);
    }
    probe.httpFellBack = true;
  }
  auto turn = takeBrowserRead(watchOptions, cancel);
  if (!turn) return {};
  OLOG("🌐 使用浏览器检测直播间状态: {}", address);
  douyin::RoomProbeOptions options;
  options.cancel = cancel;
  if (watchOptions.room) options.timings = *watchOptions.room;
  options.browserCandidates = watchOptions.browserCandidates;
  options.shared = watchOptions.shared;
  options.proxyServer = watchOptions.chromiumProxy();
  if (watchOptions.proxy) options.budget = watchOptions.budget;
  auto [room, anchorName] = douyin::GetLiveRoomInfoByBrowser(address, options);
  return {room, anchorName, douyin::Door::kRoomRender};
}

// The cycle's answer from the room data.
WatchProbe& answerFromRoom(WatchProbe& probe, const RoomRead& read, const WatchProbeOptions& options) {
  if (read.anchorName.empty()) {
    probe.outcome = WatchProbe::Outcome::kNoData;
    return probe;
  }
  if (probe.door.empty()) probe.door = douyin::doorName(read.door);
  probe.anchorName = read.anchorName;
  if (options.onRoomData) options.onRoomData(read.anchorName);
  probe.room = read.room;
  probe.stream = douyin::GetStreamUrl(read.room, options.recordQuality);
  probe.stream.AnchorName = read.anchorName;
  if (!probe.stream.IsLive) {
    OLOG("💤 主播 {} 当前未开播", read.anchorName);
    probe.outcome = WatchProbe::Outcome::kOffline;
    return probe;
  }
  OLOG("✅ 主播 {} 正在直播!", read.anchorName);
  probe.outcome = WatchProbe::Outcome::kLive;
  return probe;
}

// One HTTP read of Douyin within the budget, telling it how the answer went before the
// read is given back (so that a pause it starts holds the next one); none when cancelled.
template <typename ReadFn, typename GoodFn>
auto budgetedRead(const WatchProbeOptions& options, const utils::CancelToken& cancel, ReadFn read, GoodFn good)
    -> std::optional<decltype(read())> {
  auto turn = takeRead(options, cancel);
  if (!turn) return std::nullopt;
  auto answer = read();
  if (options.budget && good(answer)) options.budget->reportGood();
  if (options.budget && answer.blocked) options.budget->reportBlocked();
  return answer;
}

// What the own room told: `answered` when it names the user (the cycle's answer), else
// the cycle goes on to the user page unless `probe` says it was blocked or cancelled.
struct OwnRoom {
  bool answered = false;
  RoomRead read;
};

// The user's own room at their 抖音号, over HTTP: the kept one, or the one the share page
// names. It stands for the user only when its state names them (owner's sec_uid): a
// 抖音号 room may belong to someone else, and a user may change their 抖音号.
OwnRoom readOwnRoom(const std::string& secUid, const utils::CancelToken& cancel, const WatchProbeOptions& options,
                    WatchProbe& probe) {
  const bool kept = !options.ownRoomId.empty();
  std::string uniqueId = options.ownRoomId;
  if (!kept) {
    probe.ownRoomLooked = true;
    auto share = budgetedRead(options, cancel, [&] {
      OLOG("🔍 读取分享页以取得抖音号: {}", secUid);
      return douyin::ReadUserSharePage(secUid, cancel, options.curlProxy());
    }, [](const douyin::SharePageRead& r) { return !r.uniqueId.empty(); });
    if (!share) return {};
    if (share->blocked) probe.blocked = true;
    if (share->uniqueId.empty()) return {};
    uniqueId = share->uniqueId;
  }
  const std::string address = douyin::currentHosts().liveRoomLink(uniqueId);
  std::optional<douyin::RoomPageRead> read;
  if (doorsOpen(options)) {
    DoorStep step = askRoomDoor(uniqueId, cancel, options, probe);
    if (step.next == DoorStep::Next::kStop) return {};
    if (step.next == DoorStep::Next::kAnswered) read = douyin::RoomPageRead{douyin::roomInfoOf(step.room, address)};
  }
  if (!read) {
    read = budgetedRead(options, cancel, [&] {
      OLOG("🔍 使用HTTP检测抖音号直播间: {}", address);
      return douyin::ReadRoomPage(address, cancel, options.curlProxy());
    }, [](const douyin::RoomPageRead& r) { return !r.room.AnchorName.empty(); });
  }
  if (!read || read->blocked) {
    if (read) probe.blocked = true;
    return {};
  }
  if (read->room.AnchorName.empty()) return {};
  if (read->room.OwnerSecUid != secUid) {
    if (kept) {
      probe.ownRoomLost = true;
      OLOG("⚠️ 抖音号直播间不再属于此主播，改为检测用户主页: {}", address);
    } else {
      OLOG("💡 抖音号直播间属于其他用户，继续检测用户主页: {}", address);
    }
    return {};
  }
  if (!kept) probe.ownRoomFound = uniqueId;
  probe.door = douyin::doorName(douyin::Door::kOwnRoom);
  // The page's source may leave the addresses to its scripts.
  if (liveWithoutHls(read->room)) {
    WatchProbeOptions browser = options;
    browser.roomProbe = RoomProbe::kBrowser;
    RoomRead rendered = readRoom(address, true, cancel, browser, probe);
    if (rendered.anchorName.empty()) {
      probe.door.clear();
      return {};
    }
    return {true, rendered};
  }
  return {true, {read->room, read->room.AnchorName}};
}

// The cycle's answer from what a door told.
WatchProbe& answerFromDoor(WatchProbe& probe, const DoorStep& step, const std::string& link,
                           const WatchProbeOptions& options) {
  probe.door = douyin::doorName(step.door);
  if (step.room.name.empty() && !step.room.live) {
    // A broadcast that has ended, told without naming anyone.
    OLOG("💤 主播 {} 当前未开播", probe.nickname);
    probe.outcome = WatchProbe::Outcome::kOffline;
    return probe;
  }
  return answerFromRoom(probe, {douyin::roomInfoOf(step.room, link), step.room.name, step.door}, options);
}

// A user the profile or reflow door told of. A live one's room is read for its stream
// addresses (unless the answer carried them): web/enter, then the room's page.
WatchProbe& answerFromUserDoor(WatchProbe& probe, const DoorStep& user, const utils::CancelToken& cancel,
                               const WatchProbeOptions& options) {
  const douyin::DoorRoom& r = user.room;
  probe.userPageRead = true;
  probe.nickname = r.name;
  // Their own room at their 抖音号, remembered as one found on the share page would be.
  if (!r.uniqueId.empty() && r.uniqueId != options.ownRoomId) probe.ownRoomFound = r.uniqueId;
  if (!r.live) return answerFromDoor(probe, user, "", options);
  probe.roomId = r.webRid;
  OLOG("✅ 主播 {} 正在直播，房间ID: {}", r.name, r.webRid);
  const std::string link = r.webRid.empty() ? "" : douyin::currentHosts().liveRoomLink(r.webRid);
  if (douyin::hasAnyAddress(r.streams)) return answerFromDoor(probe, user, link, options);
  DoorStep room = askRoomDoor(r.webRid, cancel, options, probe);
  if (room.next == DoorStep::Next::kStop) return probe;
  if (room.next == DoorStep::Next::kAnswered) {
    room.door = user.door;
    return answerFromDoor(probe, room, link, options);
  }
  RoomRead read = readRoom(link, true, cancel, options, probe);
  probe.door = douyin::doorName(user.door);
  return answerFromRoom(probe, read, options);
}

}  // namespace

bool isUserPageLink(const std::string& url) {
  douyin::DouyinHosts hosts = douyin::currentHosts();
  return url.find(hosts.main + "/user/") != std::string::npos ||
         url.find(hosts.shortLink + "/") != std::string::npos;
}

WatchProbe probeStreamer(const std::string& url, const utils::CancelToken& cancel,
                         const WatchProbeOptions& watchOptions) {
  WatchProbe probe;
  douyin::DouyinHosts hosts = douyin::currentHosts();
  std::string roomAddress = url;
  bool isRoomLink = true;  // the room address is a live-room link (HTTP can read it)
  if (isUserPageLink(url)) {
    const std::string secUid = douyin::secUidOfUserPage(url);
    if (!secUid.empty() && doorsOpen(watchOptions)) {
      DoorStep user = askUserDoors(secUid, cancel, watchOptions, probe);
      if (user.next == DoorStep::Next::kStop) return probe;
      if (user.next == DoorStep::Next::kAnswered) return answerFromUserDoor(probe, user, cancel, watchOptions);
    }
    if (!secUid.empty() && (!watchOptions.ownRoomId.empty() || watchOptions.lookForOwnRoom)) {
      OwnRoom own = readOwnRoom(secUid, cancel, watchOptions, probe);
      if (own.answered) return answerFromRoom(probe, own.read, watchOptions);
      // Asking more now would only prolong a ban.
      if (cancel.isCancelled() || probe.blocked) return probe;
    }
    std::string triedRoom;
    if (!watchOptions.knownRoomId.empty()) {
      const std::string known = hosts.liveRoomLink(watchOptions.knownRoomId);
      OLOG("🔍 检测主页记住的直播间: {} (主页: {})", known, url);
      RoomRead read = readRoom(known, true, cancel, watchOptions, probe);
      if (!read.anchorName.empty()) {
        probe.roomId = watchOptions.knownRoomId;
        return answerFromRoom(probe, read, watchOptions);
      }
      if (cancel.isCancelled()) return probe;  // no data
      OLOG("⚠️ 记住的直播间未取得数据，重新检测用户主页: {}", url);
      triedRoom = watchOptions.knownRoomId;
    }

    auto turn = takeBrowserRead(watchOptions, cancel);
    if (!turn) return probe;
    OLOG("🔍 检测用户主页直播状态: {}", url);
    douyin::ProbeOptions options;
    options.cancel = cancel;
    if (watchOptions.userPage) options.timings = *watchOptions.userPage;
    options.browserCandidates = watchOptions.browserCandidates;
    options.shared = watchOptions.shared;
    options.proxyServer = watchOptions.chromiumProxy();
    if (watchOptions.proxy) options.budget = watchOptions.budget;
    douyin::UserPageStatus status = douyin::CheckUserPageLiveStatus(url, options);
    turn.reset();
    // A page that could not be read (a browser failure, the time limit, cancellation)
    // tells nothing: not the same as a page without a live room.
    if (status.noData) return probe;
    probe.userPageRead = true;
    probe.nickname = status.nickname;
    probe.door = douyin::doorName(douyin::Door::kUserRender);
    if (!status.live || status.roomId.empty()) {
      OLOG("💤 主播 {} 当前未开播", status.nickname);
      probe.outcome = WatchProbe::Outcome::kOffline;
      return probe;
    }
    probe.roomId = status.roomId;
    OLOG("✅ 主播 {} 正在直播，房间ID: {}", status.nickname, status.roomId);
    // That room was read a moment ago without data; reading it again would not help.
    if (status.roomId == triedRoom) {
      probe.door.clear();
      return probe;
    }
    roomAddress = hosts.liveRoomLink(status.roomId);
  } else {
    isRoomLink = RE2::PartialMatch(url, RE2(douyin::literal(hosts.live) + R"(/(\d+))"), &probe.roomId);
    if (isRoomLink && doorsOpen(watchOptions)) {
      DoorStep step = askRoomDoor(probe.roomId, cancel, watchOptions, probe);
      if (step.next == DoorStep::Next::kStop) return probe;
      if (step.next == DoorStep::Next::kAnswered) return answerFromDoor(probe, step, url, watchOptions);
    }
  }

  RoomRead read = readRoom(roomAddress, isRoomLink, cancel, watchOptions, probe);
  WatchProbe& answered = answerFromRoom(probe, read, watchOptions);
  if (answered.outcome == WatchProbe::Outcome::kNoData) answered.door.clear();
  return answered;
}

}  // namespace ombrix
