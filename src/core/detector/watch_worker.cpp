// The watch worker: probe a streamer every cycle, report its status, record it when live.
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/detector/check_count.h"
#include "core/detector/detector.h"
#include "core/detector/record_failure.h"
#include "core/detector/stream_answers.h"
#include "core/detector/watch_memory.h"
#include "core/detector/watch_probe.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/doors/signed_fetch.h"
#include "core/service/douyin/douyin_hosts.h"

namespace ombrix {

namespace {

// Holds one anchor name of the recording list for as long as this worker records it,
// and gives it back however the recording ends.
class RecordingClaim {
 public:
  RecordingClaim(Detector& detector, std::string name)
      : detector_(detector), name_(std::move(name)), held_(detector_.claimRecording(name_)) {}
  ~RecordingClaim() { release(); }
  RecordingClaim(const RecordingClaim&) = delete;
  RecordingClaim& operator=(const RecordingClaim&) = delete;

  [[nodiscard]] bool held() const { return held_; }
  void release() {
    if (held_) detector_.removeFromRecording(name_);
    held_ = false;
  }

 private:
  Detector& detector_;
  std::string name_;
  bool held_;
};

}  // namespace

void Detector::recordStreamer(const utils::CancelToken& cancel, const Streamer& streamer,
                              std::chrono::milliseconds firstDelay) {
  OLOG("🔍 开始监控主播: {} (ID: {}, URL: {})", streamer.Name, streamer.ID, streamer.URL);
  WatchMemory memory;
  // A remembered room stands in for the user page for one recheck period from now.
  memory.userPageReadAt = WatchMemory::Clock::now();
  // The workers of one start spread their first cycles over the first interval.
  if (firstDelay.count() > 0) (void)cancel.waitFor(firstDelay);
  while (!cancel.isCancelled()) {
    DetectorTimings t = timings();
    // News of the follow feed ends this cycle's waits.
    const utils::CancelToken wake = feed_.waitToken(streamer.ID, cancel);
    bool again = false;
    try {
      again = watchCycle(cancel, wake, streamer, t, memory);
    } catch (const std::exception& e) {
      // One bad cycle must not end the watch: try again after the pause.
      OLOG("❌ 监控主播 {} 出错: {}", streamer.Name, e.what());
    }
    if (again) continue;
    // Read at every pause, so that a changed setting applies from the next one on;
    // cancellation ends it at once.
    (void)wake.waitFor(cyclePause(t));
  }
  OLOG("停止监控主播: {}", streamer.Name);
}

bool Detector::watchCycle(const utils::CancelToken& cancel, const utils::CancelToken& wake, const Streamer& streamer,
                          const DetectorTimings& timings, WatchMemory& memory) {
  // The follow feed saw the streamer go live (or off): checked now, out of turn, a live
  // one at the room the feed named (by its own door, anonymously: the feed's stream data
  // may be H.265).
  const std::optional<douyin::FeedEntry> news = feed_.takeNews(streamer.ID);
  const auto checkNow = WatchMemory::Clock::now();
  if (!news && feed_.covers(streamer.ID) && memory.checkedAt) {
    // The feed watches over this streamer: checked only at the floor, so that the
    // budget goes to those it does not cover.
    const auto gap = std::chrono::seconds(std::max<std::int64_t>(1, host_.detectorSettings().maxCheckGapSeconds));
    if (checkNow - *memory.checkedAt + cyclePause(timings) < gap) return false;
  }
  memory.checkedAt = checkNow;
  cadence_.noteCheck(streamer.ID);
  const std::string link =
      news && news->live && !news->webRid.empty() ? douyin::currentHosts().liveRoomLink(news->webRid) : streamer.URL;
  const bool userPage = isUserPageLink(link);
  CyclePlanInput plan;
  plan.settings = host_.detectorSettings();
  plan.recheckUnit = timings.recheckUnit;
  if (userPage) plan.rememberedRoom = rooms_.roomOf(link);
  plan.now = WatchMemory::Clock::now();
  WatchProbeOptions options = planCycle(timings.probe, memory, plan);
  // Behind one of several proxies: every read of the cycle goes its way, within its budget.
  const scheduler::ProxyRoutes::Route route = routeOf(streamer.ID);
  options.budget = route.budget;
  if (routeCount() > 1) options.proxy = route.proxy;
  options.shared = host_.sharedBrowser();
  // The JSON doors come before any page, also while this streamer's pages go to the
  // browser first; room_probe = browser keeps to the browser alone.
  if (plan.settings.roomProbe == config::DetectorSettings::RoomProbe::kHttpFirst) options.doors = host_.doors();
  // When Douyin wants its requests signed, its own script in a kept page signs them.
  if (options.doors != nullptr && options.shared != nullptr) {
    options.signedGet =
        douyin::signedFormIn(*options.shared, options.chromiumProxy(), options.proxy ? options.budget : nullptr);
  }
  options.recordQuality = recordingSettings(streamer).RecordQuality;
  options.onRoomData = [&](const std::string& anchorName) {
    updateStreamerInfo(streamer.ID, anchorName, "");
  };
  if (userPage) {
    // The user's own room at their 抖音号, read over HTTP, spares rendering the page.
    if (auto own = rooms_.ownRoomOf(streamer.URL)) {
      options.ownRoomId = *own;
    } else {
      options.lookForOwnRoom = looksForOwnRoom(memory, plan.now);
    }
  }
  // When more wait than the budget serves, the planner says who goes first; news of the
  // feed does not wait for its turn.
  scheduler::CheckTurns::Pass pass;
  if (!news) {
    pass = turns_.of(route.key).wait(streamer.ID, wake);
    if (!pass) return !cancel.isCancelled();  // woken by news: a cycle for it at once
    options.onReadGranted = [&pass] { pass.release(); };
  }
  WatchProbe probe = probeStreamer(link, cancel, options);
  pass.release();
  countCheck(host_, streamer.ID, probe, cancel);
  doorUse_.note(streamer.ID, firstDoorOf(streamer.URL, options.doors != nullptr), probe.door,
                std::chrono::steady_clock::now());
  feed_.learn(streamer.ID, probe.room.OwnerSecUid, probe.room.RoomInfo.Room.IdStr,
              !probe.room.RoomInfo.WebRid.empty() ? probe.room.RoomInfo.WebRid : probe.roomId);
  learnFromCycle(memory, probe, WatchMemory::Clock::now(), timings.browserFirst);
  if (userPage && probe.userPageRead && !probe.roomId.empty()) rooms_.remember(streamer.URL, probe.roomId);
  if (userPage && !probe.ownRoomFound.empty()) rooms_.rememberOwnRoom(streamer.URL, probe.ownRoomFound);
  if (userPage && probe.ownRoomLost) rooms_.forgetOwnRoom(streamer.URL);

  switch (probe.outcome) {
    case WatchProbe::Outcome::kNoData:
      // Ended by Stop or a removal: there is no retry to announce. A refused read says
      // nothing about the streamer either: no status changes, no event.
      if (!cancel.isCancelled()) {
        OLOG("主播 {} 获取信息失败，等待重试...", streamer.Name);
        host_.checkFinished(streamer.ID, probe.blocked ? "抖音暂时拒绝了读取" : "未能读取直播间信息");
      }
      return false;
    case WatchProbe::Outcome::kOffline:
      // A worker only ever gives back the claim it holds itself, which it always has
      // done by now, so there is nothing to release here.
      forgetFailedStarts(memory);
      host_.checkFinished(streamer.ID, "");
      broadcasts_.noteOffline(streamer.ID, std::chrono::system_clock::now());
      updateStreamerStatus(streamer.ID, "offline");
      return false;
    case WatchProbe::Outcome::kLive:
      break;
  }

  host_.checkFinished(streamer.ID, "");
  broadcasts_.noteLive(streamer.ID, std::chrono::system_clock::now());
  updateStreamerStatus(streamer.ID, "live");
  // A recording that could not start is tried again once its back-off has passed; the
  // checks meanwhile keep the status true.
  if (recordingDeferred(memory, WatchMemory::Clock::now())) return false;
  return recordLive(cancel, streamer, probe.stream, timings, memory);
}

bool Detector::recordLive(const utils::CancelToken& cancel, const Streamer& streamer,
                          const douyin::StreamInfo& stream, const DetectorTimings& timings, WatchMemory& memory) {
  const std::string& anchor = stream.AnchorName;
  std::optional<RecordSource> from;  // during a pause: the address that still answers
  for (;;) {
    if (!host_.mayRecord(streamer.ID)) return false;  // the user stopped this broadcast's recording
    RecordingClaim claim(*this, anchor);
    if (!claim.held()) return false;  // another worker records this anchor
    OLOG("主播 {} 正在直播，开始录制...", anchor);
    RecordOutcome outcome;
    feed_.noteRecording(streamer.ID, true);
    try {
      outcome = doRecord(cancel, stream, streamer, from);
    } catch (const std::exception& e) {
      OLOG("❌ 录制出错: {}", e.what());
      outcome.failure = record_failure::failedRun({}, e.what());
    }
    feed_.noteRecording(streamer.ID, false);
    claim.release();
    if (outcome.stop == AttemptStop::kBroadcastEnded && !cancel.isCancelled()) {
      broadcastEnded(streamer, anchor, memory);
      return false;
    }
    const AttemptFollowUp next = learnFromAttempt(memory, outcome);
    if (!cancel.isCancelled() && !outcome.failure.empty() && next != AttemptFollowUp::kAtOnce) {
      const auto delay = noteFailedStart(memory, WatchMemory::Clock::now(), cyclePause(timings));
      OLOG("⚠️ 主播 {} 的录制未能开始：{}（{} 秒后再试）", anchor, outcome.failure,
           std::chrono::ceil<std::chrono::seconds>(delay).count());
      host_.recordingFailed(streamer.ID, outcome.failure, std::chrono::system_clock::now() + delay);
      return false;
    }
    OLOG("主播 {} 录制完成", anchor);
    if (cancel.isCancelled() || next == AttemptFollowUp::kAfterThePause) return false;
    if (next == AttemptFollowUp::kAfterThePauseStalled) {
      OLOG("⚠️ 主播 {} 的录制连续{}次停滞，等待下一次检测再录制", anchor, memory.stallsInARow);
      return false;
    }
    // A dropped connection or an expired address: the broadcast likely goes on. The room
    // is read again at once, unless Douyin's refusals hold every page read in a pause:
    // that read would wait the pause out, minutes of broadcast unrecorded, while the
    // stream's own server may well still answer.
    // Checked at once, also when the follow feed covers the streamer.
    if (!outcome.source || !routeOf(streamer.ID).budget->pausedUntil()) {
      OLOG("🔄 主播 {} 的录制已结束，立即重新检测以继续录制", anchor);
      memory.checkedAt.reset();
      return true;
    }
    if (!streamAnswersDuringPause(*outcome.source, cancel, anchor)) {
      memory.checkedAt.reset();
      return true;
    }
    from = outcome.source;
  }
}

bool Detector::streamAnswersDuringPause(const RecordSource& source, const utils::CancelToken& cancel,
                                        const std::string& anchor) {
  // The server that just dropped the connection may take a moment to answer again.
  constexpr int kTries = 3;
  constexpr auto kBetweenTries = std::chrono::seconds(2);
  StreamAnswer answer;
  for (int tried = 1;; ++tried) {
    answer = checkStreamAnswers(source, cancel);
    if (answer.answers) {
      OLOG("⏯️ 抖音暂停访问期间，主播 {} 的直播流仍有应答，继续录制: {}", anchor, log::shown(source.url));
      return true;
    }
    if (answer.cancelled || tried == kTries || cancel.waitFor(kBetweenTries)) break;
  }
  if (cancel.isCancelled()) return false;
  OLOG("⏸️ 主播 {} 的直播流已无应答（{}），等抖音暂停结束后重新检测", anchor, answer.reason);
  return false;
}

}  // namespace ombrix
