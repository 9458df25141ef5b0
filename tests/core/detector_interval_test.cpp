// The pause between a worker's cycles follows the detectionInterval setting, read at
// every pause; the first cycles of a start are spread over one interval; cancellation
// ends every wait at once. The detector runs alone, with a test host, against the fake
// Douyin's rooms read over HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "detector_test_host.h"
#include "detector_test_support.h"
#include "support/fake_douyin.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

// When each room page was requested.
class RoomVisits {
 public:
  void serve(test::FakeDouyin& fake, const std::string& roomId, const std::string& nickname) {
    test::LiveRoomPageOptions o;
    o.nickname = nickname;
    o.status = 4;
    o.roomId = roomId;
    std::string page = test::liveRoomPage(o);
    fake.route("live.douyin.com", "/" + roomId, [this, roomId, page](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        at_[roomId].push_back(Clock::now());
      }
      res.set_content(page, "text/html; charset=utf-8");
    });
  }
  [[nodiscard]] std::vector<Clock::time_point> of(const std::string& roomId) {
    std::lock_guard lock(mutex_);
    return at_[roomId];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> at_;
};

class DetectorInterval : public ::testing::Test {
 protected:
  DetectorInterval() {
    log::setEchoToStdout(false);
    fake_.install();
  }
  ~DetectorInterval() override { detector_->Stop(); }

  void start(std::chrono::milliseconds intervalUnit, int streamers) {
    std::vector<Streamer> list;
    for (int i = 0; i < streamers; ++i) {
      std::string room = roomId(i);
      visits_.serve(fake_, room, "主播" + std::to_string(i));
      list.push_back(test::streamerRecord(std::to_string(i), "主播" + std::to_string(i),
                                          "https://live.douyin.com/" + room));
    }
    host_.watch(list);
    DetectorTimings t;
    t.monitorPass = 50ms;
    t.statusReport = 10s;
    t.intervalUnit = intervalUnit;
    detector_->setTimings(t);
    started_ = Clock::now();
    detector_->Start(utils::CancelToken());
  }
  static std::string roomId(int i) { return std::to_string(7330000000 + i); }

  test::FakeDouyin fake_;
  test::LogCapture log_;
  RoomVisits visits_;
  test::TestHost host_;
  std::unique_ptr<Detector> detector_ = NewDetector(host_);
  Clock::time_point started_;
};

TEST_F(DetectorInterval, PauseFollowsTheSettingReadAtEveryPause) {
  host_.setInterval(5);  // 5 units of 20 ms
  start(20ms, 1);
  const std::string room = roomId(0);
  ASSERT_TRUE(eventually([&] { return visits_.of(room).size() >= 3; }));
  EXPECT_EQ(host_.statusesOf("0").front(), "offline");

  // From the next pause on: 60 units. Whatever pause was under way ends first; every
  // later gap between two reads of the room holds a whole new pause.
  host_.setInterval(60);
  const std::size_t changedAt = visits_.of(room).size();
  ASSERT_TRUE(eventually([&] { return visits_.of(room).size() >= changedAt + 3; }));
  auto at = visits_.of(room);
  for (std::size_t i = changedAt; i + 1 < at.size(); ++i) EXPECT_GE(at[i + 1] - at[i], 60 * 20ms);

  // Out of range: clamped to 60, and said once however many pauses read it.
  host_.setInterval(100);
  const std::size_t clampedAt = visits_.of(room).size();
  ASSERT_TRUE(eventually([&] { return visits_.of(room).size() >= clampedAt + 3; }));
  at = visits_.of(room);
  for (std::size_t i = clampedAt; i + 1 < at.size(); ++i) EXPECT_GE(at[i + 1] - at[i], 60 * 20ms);
  EXPECT_EQ(log_.count("⚠️ 检测间隔 100 秒超出范围 (5-60 秒)，按 60 秒检测"), 1);
  // One read per pause, besides the monitor loop's first pass.
  EXPECT_GE(host_.settingsReads().size(), at.size());
}

TEST_F(DetectorInterval, FirstCyclesAreSpreadOverTheFirstInterval) {
  host_.setInterval(8);  // 800 ms for 4 workers: one every 200 ms
  start(100ms, 4);
  ASSERT_TRUE(eventually([&] {
    for (int i = 0; i < 4; ++i) {
      if (visits_.of(roomId(i)).empty()) return false;
    }
    return true;
  }));
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(visits_.of(roomId(i)).front() - started_, i * 200ms) << i;
  }
}

TEST_F(DetectorInterval, StopEndsTheFirstDelaysAndThePausesAtOnce) {
  // 60 units of 10 s: a 10-minute pause, and first cycles 200 and 400 s after the start.
  host_.setInterval(60);
  start(10s, 3);
  // The first worker has probed and is in its pause (its read follows the first pass's).
  ASSERT_TRUE(eventually([&] {
    return visits_.of(roomId(0)).size() == 1 && !host_.statusesOf("0").empty() &&
           host_.settingsReads().size() >= 2;
  }));
  detector_->Stop();
  EXPECT_TRUE(eventually([&] { return log_.count("停止监控主播: ") == 3; }, 60s));
  EXPECT_EQ(visits_.of(roomId(0)).size(), 1u);
  EXPECT_TRUE(visits_.of(roomId(1)).empty());
  EXPECT_TRUE(visits_.of(roomId(2)).empty());
}

}  // namespace
}  // namespace ombrix
