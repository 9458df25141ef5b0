// The status reporter: a summary in the log and the "detector:status" event.
#include "core/detector/status_report.h"

#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/detector/budget_notice.h"
#include "core/detector/cycle_interval.h"
#include "core/detector/detector.h"
#include "core/log/logger.h"
#include "core/scheduler/proxy_routes.h"
#include "core/scheduler/request_budget.h"

namespace ombrix {

std::string statusMessage(std::size_t monitoring, const std::vector<std::string>& recordingList,
                          const std::map<std::string, std::int64_t>& recordingTimes,
                          std::int64_t nowUnixSeconds) {
  if (recordingList.empty()) return fmt::format("监测{}个直播间，暂无录制", monitoring);
  std::string out = fmt::format("监测{}个直播间，正在录制{}个", monitoring, recordingList.size());
  for (const std::string& name : recordingList) {
    auto it = recordingTimes.find(name);
    std::int64_t since = it == recordingTimes.end() ? nowUnixSeconds : it->second;
    out += fmt::format("\n  {}: {}s", name, nowUnixSeconds - since);
  }
  return out;
}

namespace {

// The budget notice is logged at most this often (the status line shows it every report).
constexpr auto kNoticeLogPeriod = std::chrono::minutes(1);
// Checks older than this no longer describe the pace (a streamer being recorded).
constexpr auto kCadenceWindow = std::chrono::minutes(10);

}  // namespace

void Detector::statusReportLoop(const Run& run) {
  auto nextTick = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> noticeLogged;
  std::optional<std::chrono::steady_clock::time_point> doorsLogged;
  for (;;) {
    std::size_t monitoring = 0;
    std::size_t recording = 0;
    std::string message;
    std::chrono::milliseconds period;
    {
      std::shared_lock lock(mutex_);
      if (!isCurrent(run)) return;  // no final report after a stop
      period = timings_.statusReport;
      monitoring = cancelFuncs_.size();
      recording = recordingList_.size();
      std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
      message = statusMessage(monitoring, recordingList_, recordingTimes_, now);
    }
    OLOG("{}", message);
    const auto now = std::chrono::steady_clock::now();
    const std::string notice = budgetNoticeNow(monitoring, now - kCadenceWindow);
    if (!notice.empty() && (!noticeLogged || now - *noticeLogged >= kNoticeLogPeriod)) {
      OLOG("⏱️ {}", notice);
      noticeLogged = now;
    }
    // Checks that ran on a fallback door lately: the cheap door is broken or refused.
    const std::string doors = fallbackNotice(doorUse_.fallbacksSince(now - kCadenceWindow));
    if (!doors.empty() && (!doorsLogged || now - *doorsLogged >= kNoticeLogPeriod)) {
      OLOG("🚪 {}", doors);
      doorsLogged = now;
    }
    // Never under the detector's lock. The notice only when there is one: the page's
    // contract is the three members otherwise; the page shows it after the counts.
    nlohmann::json payload{{"monitoring", monitoring}, {"recording", recording}, {"message", message}};
    std::string shown = notice;
    if (!doors.empty()) shown += (shown.empty() ? "" : " · ") + doors;
    if (!shown.empty()) payload["notice"] = shown;
    // Only while the feed is in use: "logged_out" tells the page the login has expired.
    if (const auto feed = feed_.state(); feed != FeedCoverage::State::kOff && feed != FeedCoverage::State::kNoLogin) {
      payload["followFeed"] = feedStateName(feed);
    }
    host_.emit("detector:status", payload);
    nextTick += period;
    (void)run.stopped.waitFor(nextTick - std::chrono::steady_clock::now());
  }
}

std::string Detector::budgetNoticeNow(std::size_t watched, std::chrono::steady_clock::time_point since) {
  scheduler::RequestBudget& budget = host_.budget();
  BudgetPicture picture;
  const auto now = std::chrono::steady_clock::now();
  std::string pausedProxies;
  if (routeCount() <= 1) {
    if (auto until = budget.pausedUntil()) {
      picture.pauseLeft = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now);
    }
  } else {
    // Each address pauses alone: the whole program waits only when all of them do.
    std::optional<std::chrono::milliseconds> shortest;
    bool all = true;
    for (const scheduler::ProxyRoutes::Route& route : host_.routes()->routes()) {
      const auto until = route.budget->pausedUntil();
      if (!until) {
        all = false;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now);
      if (!shortest || left < *shortest) shortest = left;
      pausedProxies += fmt::format("{}代理 {} 暂停中，{} 分钟后继续检测其主播", pausedProxies.empty() ? "" : "；",
                                   route.shown(), (std::chrono::ceil<std::chrono::minutes>(left)).count());
    }
    if (all) {
      picture.pauseLeft = shortest;
      pausedProxies.clear();
    }
  }
  picture.watched = watched;
  picture.perSecond = budget.rate() * static_cast<double>(routeCount());
  picture.intervalSeconds = cycleInterval(host_.settings().DetectionInterval).seconds;
  picture.typicalGap = cadence_.typicalGap(since);
  const std::string notice = budgetNotice(picture);
  if (pausedProxies.empty()) return notice;
  return notice.empty() ? pausedProxies : notice + " · " + pausedProxies;
}

}  // namespace ombrix
