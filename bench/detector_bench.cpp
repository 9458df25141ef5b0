// Cost of watching N streamers: the detector's watch workers probing N live rooms of the
// fake Douyin through the real Chromium, with the probes' real times (25 s limit, 5 s
// settle) and a pause between cycles shortened to 1 s. Prints figures; not a test.
//
//   detector_bench [cycles] [N...]   (default 3 cycles for N = 1, 5 and 20)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "support/fake_douyin.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;
using Clock = std::chrono::steady_clock;

constexpr auto kPause = 1s;

// Notes when each streamer's watch cycles end, from the log: a cycle ends with
// "💤 主播 <name> 当前未开播" (rooms are not live here) or, when the room could not be
// read in time, "主播 <name> 获取信息失败，等待重试...".
class CycleLog final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  bool waitForCycles(std::size_t streamers, std::size_t cycles, Clock::duration bound) {
    std::unique_lock lock(state_);
    return changed_.wait_for(lock, bound, [&] {
      return ends_.size() == streamers &&
             std::all_of(ends_.begin(), ends_.end(), [&](const auto& e) { return e.second.size() >= cycles; });
    });
  }
  // Each cycle's length without the pause: the first from `start`, later ones from the
  // previous cycle's end plus the pause.
  std::vector<double> cycleSeconds(Clock::time_point start, std::chrono::duration<double> pause) {
    std::lock_guard lock(state_);
    std::vector<double> out;
    for (const auto& [name, ends] : ends_) {
      Clock::time_point from = start;
      for (Clock::time_point end : ends) {
        out.push_back(std::chrono::duration<double>(end - from).count());
        from = end + std::chrono::duration_cast<Clock::duration>(pause);
      }
    }
    return out;
  }
  int failures() {
    std::lock_guard lock(state_);
    return failures_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    static const std::string_view kOffline = "💤 主播 ", kOfflineEnd = " 当前未开播";
    static const std::string_view kFailed = " 获取信息失败，等待重试...";
    std::string name;
    bool failed = false;
    if (text.starts_with(kOffline) && text.ends_with(kOfflineEnd)) {
      name = text.substr(kOffline.size(), text.size() - kOffline.size() - kOfflineEnd.size());
    } else if (text.starts_with("主播 ") && text.ends_with(kFailed)) {
      name = text.substr(7, text.size() - 7 - kFailed.size());
      failed = true;
    } else {
      return;
    }
    std::lock_guard lock(state_);
    ends_[name].push_back(Clock::now());
    if (failed) ++failures_;
    changed_.notify_all();
  }
  void flush_() override {}

 private:
  std::mutex state_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Clock::time_point>> ends_;
  int failures_ = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

struct CpuTimes {
  double self = 0;      // this process: detector, DevTools clients, and the fake servers
  double children = 0;  // every browser process that has ended and been reaped
};

CpuTimes cpuNow() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds(self.ru_utime) + seconds(self.ru_stime),
          seconds(children.ru_utime) + seconds(children.ru_stime)};
}

void benchOnce(int streamers, int cycles) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::FakeDouyin fake;
  fake.install();
  Storage storage(work.file("data/streamers.json"));
  auto app = std::make_unique<App>(storage);
  auto cycles_ = std::make_shared<CycleLog>();
  log::logger().sinks().push_back(cycles_);
  DetectorTimings timings;
  timings.cyclePause = kPause;
  app->detector->setTimings(timings);

  for (int i = 0; i < streamers; ++i) {
    const std::string roomId = std::to_string(7320000000 + i);
    test::LiveRoomPageOptions room;
    room.nickname = "主播" + std::to_string(i);
    room.status = 4;  // not live: the bench measures watching, not recording
    fake.liveRoom(roomId, room);
    Streamer s;
    s.ID = std::to_string(20250101000000 + i);
    s.Name = room.nickname;
    s.URL = "https://live.douyin.com/" + roomId;
    s.Status = "undetected";
    s.RecordStrategy = "auto";
    app->streamers.push_back(s);
  }

  CpuTimes before = cpuNow();
  test::TreeSampler sampler({.interval = 100ms, .pssEvery = 1});
  auto start = Clock::now();
  (void)app->StartDetection();
  bool complete = cycles_->waitForCycles(static_cast<std::size_t>(streamers), static_cast<std::size_t>(cycles), 10min);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  (void)app->StopDetection();
  app.reset();  // joins the workers, whose browsers end with their probes
  sampler.stop();
  CpuTimes after = cpuNow();

  auto& sinks = log::logger().sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), cycles_), sinks.end());
  std::vector<double> perCycle = cycles_->cycleSeconds(start, kPause);
  double mean = 0;
  for (double c : perCycle) mean += c / static_cast<double>(perCycle.size());
  double longest = perCycle.empty() ? 0 : *std::max_element(perCycle.begin(), perCycle.end());
  std::printf("%4d %7d %8.1f %10.2f %10.2f %9d %11.2f %14.2f %13.1f %17.1f %6d %s\n", streamers, cycles,
              wall, mean, longest, cycles_->failures(), after.self - before.self - sampler.samplerCpuSeconds(),
              after.children - before.children, sampler.peakSelfRssKb() / 1024.0,
              sampler.peakSumPssKb() / 1024.0, sampler.peakProcesses(), complete ? "" : "(incomplete)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 5, 20};
  log::setEchoToStdout(false);
  log::toStandardError();
  std::freopen("/dev/null", "w", stderr);  // the log and Chromium's chatter

  std::printf("watching N not-live rooms of a local fake Douyin; real probe times (25 s / 5 s), "
              "%lld s pause between cycles\n", static_cast<long long>(kPause.count()));
  std::printf("(cycle s: one watch cycle without the pause, mean over all workers; no data: cycles whose\n"
              " room could not be read in time; self CPU: this process less the sampler, the in-process\n"
              " fake servers included; browser CPU: every browser process, reaped; browsers peak MB: peak\n"
              " of their summed PSS; procs: peak number of browser processes)\n");
  std::printf("%4s %7s %8s %10s %10s %9s %11s %14s %13s %17s %6s\n", "N", "cycles", "wall s",
              "cycle s", "max cyc s", "no data", "self CPU s", "browser CPU s", "self peak MB",
              "browsers peak MB", "procs");
  for (int n : counts) benchOnce(n, cycles);
  return 0;
}
