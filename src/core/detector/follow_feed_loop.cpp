// The follow feed's loop: one read of the logged-in account's "following, now live" feed
// tells of every followed streamer at once.
#include <algorithm>
#include <map>
#include <mutex>

#include "core/config/config.h"
#include "core/detector/detector.h"
#include "core/detector/feed_match.h"
#include "core/log/logger.h"
#include "core/service/douyin/doors/signed_fetch.h"

namespace ombrix {

namespace {

using Verdict = douyin::FeedPage::Verdict;

}  // namespace

void Detector::followFeedLoop(const Run& run) {
  for (;;) {
    DetectorTimings timings;
    {
      std::shared_lock lock(mutex_);
      if (!isCurrent(run)) return;
      timings = timings_;
    }
    const std::int64_t interval = host_.detectorSettings().followFeedIntervalSeconds;
    const std::string cookie = config::current()->sys.DouyinCookie;
    std::chrono::milliseconds pause = timings.feedUnit * std::max<std::int64_t>(1, interval);
    if (interval <= 0) {
      (void)feed_.noteState(FeedCoverage::State::kOff);
      pause = timings.monitorPass;  // a changed setting is seen at about this pace
    } else if (!douyin::holdsLogin(cookie)) {
      (void)feed_.noteState(FeedCoverage::State::kNoLogin);
      pause = timings.monitorPass;
    } else {
      readFeedRound(run, cookie);
    }
    (void)run.stopped.waitFor(pause);
  }
}

void Detector::readFeedRound(const Run& run, const std::string& cookie) {
  douyin::FeedCall call;
  call.budget = &host_.budget();
  call.cancel = run.stopped;
  call.loginCookie = cookie;
  // When Douyin wants the feed signed, its own script signs it in a page that holds the login.
  if (browser::SharedBrowser* shared = host_.sharedBrowser()) call.signedGet = douyin::signedFormWithLogin(*shared, cookie);
  const douyin::FeedRound round = feedReader_.readRound(call);
  if (run.stopped.isCancelled()) return;
  if (round.verdict == Verdict::kLoggedOut) {
    if (feed_.noteState(FeedCoverage::State::kLoggedOut, round.why)) {
      OLOG("⚠️ 抖音登录已失效（关注直播列表答 {}），改用常规检测；请更新 douyin_cookie", round.why);
    }
    return;
  }
  if (round.verdict != Verdict::kRead) {
    if (feed_.noteState(FeedCoverage::State::kFailing, round.why)) {
      OLOG("⚠️ 关注直播列表读取失败（{}），改用常规检测", round.why.empty() ? "没有应答" : round.why);
    }
    return;
  }

  // Whom of the watched the entries name.
  const std::vector<Streamer> list = host_.streamers();
  std::vector<StreamerKeys> keys;
  std::map<std::string, std::string> names;
  for (const Streamer& s : list) {
    if (s.RecordStrategy != "auto") continue;
    StreamerKeys k = feed_.withLearned(keysOfLink(s.ID, s.URL));
    if (auto room = rooms_.roomOf(s.URL)) k.rooms.insert(*room);
    if (auto own = rooms_.ownRoomOf(s.URL)) k.rooms.insert(*own);
    keys.push_back(std::move(k));
    names[s.ID] = s.Name;
  }
  std::map<std::string, douyin::FeedEntry> named;
  for (const FeedMatch& m : matchFeed(round.entries, keys)) named.emplace(m.streamerId, round.entries[m.entry]);
  const std::vector<std::string> pointed = feed_.noteRound(named, std::chrono::system_clock::now());
  if (feed_.noteState(FeedCoverage::State::kWorking)) {
    OLOG("📡 关注直播列表可用：{} 个关注的主播正在直播，其中 {} 个在监测列表（{} 次请求{}）", round.entries.size(),
         named.size(), round.requests, round.followTop ? "，follow_top" : round.signedForm ? "，签名请求" : "");
  }
  for (const std::string& id : pointed) {
    const douyin::FeedEntry& e = named.count(id) ? named.at(id) : douyin::FeedEntry{};
    if (e.live) {
      OLOG("📡 关注直播列表显示 {} 正在直播，立即检测", names[id]);
    } else {
      OLOG("📡 {} 已不在关注直播列表中，立即检测", names[id]);
    }
  }
}

nlohmann::ordered_json Detector::followFeedStatus() const {
  std::vector<std::string> watched = watchedIds();
  return feed_.status(watched);
}

}  // namespace ombrix
