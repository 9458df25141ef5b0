// The detector against a fake Douyin that bans as the real one does: at the default
// budget a long list never trips the ban; with a budget five times larger it does, and
// the detector then asks nothing during its pause, changes no status for the refused
// reads, and carries on afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/fake_douyin.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

std::string roomIdOf(int i) { return std::to_string(7350000000LL + i); }

class DetectorBudget : public ::testing::Test {
 protected:
  DetectorBudget() {
    log::setEchoToStdout(false);
    fake_.install();
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 1s;
    detector_->setTimings(t);
  }
  ~DetectorBudget() override { detector_->Stop(); }

  // `count` streamers, each with an offline live room of their own, read over HTTP.
  void watchRooms(int count) {
    std::vector<Streamer> list;
    for (int i = 0; i < count; ++i) {
      test::LiveRoomPageOptions room;
      room.status = 4;
      room.nickname = "主播" + std::to_string(i);
      fake_.liveRoom(roomIdOf(i), room);
      list.push_back(test::streamerRecord(std::to_string(i), room.nickname, "https://live.douyin.com/" + roomIdOf(i)));
    }
    host_.watch(list);
  }

  [[nodiscard]] int requestsBetween(Clock::time_point from, Clock::time_point to) const {
    auto times = fake_.gate().requestTimes();
    return static_cast<int>(std::count_if(times.begin(), times.end(), [&](auto t) { return t > from && t < to; }));
  }

  test::FakeDouyin fake_;
  test::LogCapture log_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
};

TEST_F(DetectorBudget, AtTheDefaultsAHundredStreamersNeverTripABanAtOnePointTwoASecond) {
  fake_.gate().ban({.perSecond = 1.2, .window = 10s, .length = 1h});
  const config::DetectorSettings defaults;
  host_.setBudget({.perSecond = defaults.pageRequestsPerSecond, .readsInFlight = static_cast<int>(defaults.readsInFlight)});
  host_.setInterval(15);
  watchRooms(100);
  const Clock::time_point start = Clock::now();
  detector_->Start(utils::CancelToken());
  std::this_thread::sleep_for(30s);
  detector_->Stop();

  EXPECT_EQ(fake_.gate().bansStarted(), 0);
  // Spread, not fired at once: the first ten seconds see about ten requests.
  EXPECT_LE(requestsBetween(start, start + 10s), 12);
  // And the budget is used, not idle: a round of 100 at one a second.
  EXPECT_GE(static_cast<int>(fake_.gate().requestTimes().size()), 20);
  // The list is longer than the budget allows at the interval: the status line says so.
  EXPECT_GE(log_.count("当前约每 "), 1);
}

TEST_F(DetectorBudget, ABudgetTooLargeIsBannedThenPausesWithoutAskingAndResumes) {
  fake_.gate().ban({.perSecond = 1.2, .window = 5s, .length = 2s, .refusal = test::DouyinGate::Refusal::kCaptcha});
  host_.setBudget({.perSecond = 5, .readsInFlight = 1, .firstPause = 4s, .longestPause = 8s});
  host_.setInterval(5);
  watchRooms(10);
  detector_->Start(utils::CancelToken());

  // The ban comes, three refused reads in a row, and the pause.
  std::optional<Clock::time_point> until;
  ASSERT_TRUE(eventually([&] { return (until = host_.budget().pausedUntil()).has_value(); }, 60s));
  const Clock::time_point seen = Clock::now();
  EXPECT_GE(fake_.gate().bansStarted(), 1);
  // The line follows the pause's start (it is written outside the budget's lock).
  ASSERT_TRUE(eventually([&] { return log_.count("⛔ 抖音暂时限制访问，1 分钟后继续检测") >= 1; }, 5s));
  EXPECT_EQ(log_.count("⛔ 抖音暂时限制访问，1 分钟后继续检测"), 1);

  // Nothing reaches Douyin until the pause is over; then the checks go on and read.
  std::this_thread::sleep_until(*until + 3s);
  EXPECT_EQ(requestsBetween(seen, *until), 0);
  EXPECT_GE(requestsBetween(*until, Clock::now()), 1);
  const auto eventsBefore = host_.statusEvents().size();
  ASSERT_TRUE(eventually([&] { return host_.statusEvents().size() > eventsBefore; }, 30s));
  detector_->Stop();

  // A refused read sets no status and sends no event: one event per page served (but
  // for a read that Stop cut short).
  std::this_thread::sleep_for(500ms);
  const int served = static_cast<int>(fake_.gate().requestTimes().size()) - fake_.gate().refused();
  const int events = static_cast<int>(host_.statusEvents().size());
  EXPECT_LE(events, served);
  EXPECT_GE(events, served - 1);
  EXPECT_GE(fake_.gate().refused(), 3);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

TEST_F(DetectorBudget, WhenTheBudgetIsShortAStreamerAtTheHourItUsuallyGoesLiveIsCheckedMoreOften) {
  DetectorTimings t = detector_->timings();
  t.intervalUnit = 10ms;  // 150 ms pauses: eight streamers want far more than the budget gives
  detector_->setTimings(t);
  host_.setBudget({.perSecond = 4, .readsInFlight = 1});
  watchRooms(8);
  {
    // Streamer 0 went live around this hour on each of the last two weeks.
    history::BroadcastHistory past(host_.dataFolder() + "/recordings.json");
    const auto now = std::chrono::system_clock::now();
    for (int day = 14; day >= 1; --day) {
      past.noteLive("0", now - std::chrono::hours(24 * day) - 10min);
      past.noteOffline("0", now - std::chrono::hours(24 * day) + 2h);
    }
  }
  detector_->Start(utils::CancelToken());
  ASSERT_TRUE(eventually([&] { return fake_.gate().requestTimes().size() >= 80; }, 120s));
  detector_->Stop();

  const int habitual = fake_.hits("live.douyin.com", "/" + roomIdOf(0));
  int others = 0;
  for (int i = 1; i < 8; ++i) {
    const int hits = fake_.hits("live.douyin.com", "/" + roomIdOf(i));
    EXPECT_GE(hits, 1) << "streamer " << i << " was never checked";
    others += hits;
  }
  EXPECT_GE(habitual * 7, others * 3 / 2) << habitual << " checks against " << others << " for the other seven";
}

}  // namespace
}  // namespace ombrix
