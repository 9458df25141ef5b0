// How fast the program asks Douyin, as it runs: the App and its detector at the default
// settings (request budget included), a 15 s detection interval, the fake Douyin on
// loopback and the real Chromium. Half the streamers are watched by live-room link, half
// by user pages of a real page's weight (their own API requests included); no room is
// live. Prints the requests that reached the fake Douyin per second (the mean, the first
// 10 s after Start, the busiest 10 s) and what the budget counted, which includes the
// rendered pages' requests to Douyin's hosts the fake does not serve. Not a test.
//
//   request_rate_bench [minutes] [N]       default 10 minutes, N = 100

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app.h"
#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/read_plans.h"
#include "support/fake_douyin.h"
#include "support/heavy_user_page.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;
using Clock = std::chrono::steady_clock;

std::string roomIdOf(int i) { return std::to_string(7360000000LL + i); }
std::string nameOf(int i) { return "主播" + std::to_string(i); }

int countIn(const std::vector<Clock::time_point>& times, Clock::time_point from, Clock::duration span) {
  return static_cast<int>(std::count_if(times.begin(), times.end(), [&](auto t) { return t >= from && t < from + span; }));
}

// The most requests in any window of `span` (windows start at a request).
int busiest(const std::vector<Clock::time_point>& times, Clock::duration span) {
  int most = 0;
  for (std::size_t i = 0, j = 0; i < times.size(); ++i) {
    while (j < times.size() && times[j] < times[i] + span) ++j;
    most = std::max(most, static_cast<int>(j - i));
  }
  return most;
}

// What one render of a heavy user page costs the budget, alone in a browser.
void oneRender() {
  test::FakeDouyin fake;
  fake.install();
  fake.page("www.douyin.com", "/user/heavy", test::heavyUserPage({}));
  scheduler::RequestBudget budget({.perSecond = 0, .readsInFlight = 1});
  browser::SharedBrowserOptions options;
  options.settings = [] { return browser::settingsFromConfig(*config::current()); };
  options.budget = &budget;
  browser::SharedBrowser shared(std::move(options));
  auto page = shared.render({}, "https://www.douyin.com/user/heavy", douyin::userPageReadPlan({}));
  std::printf("one render of a heavy user page: %s, %lld requests to Douyin's hosts counted, %zu reached the fake\n",
              page.ok() ? "read" : page.error().message().c_str(), static_cast<long long>(budget.counted()),
              fake.gate().requestTimes().size());
}

void run(int minutes, int streamers) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::FakeDouyin fake;
  fake.install();  // before the App: its budget and browser take these settings
  Storage storage(work.file("data/streamers.json"));
  auto app = std::make_unique<App>(storage);

  AppSettings settings = defaultSettings();
  settings.SavePath = work.file("video");
  settings.DetectionInterval = 15;
  (void)app->UpdateSettings(settings);
  for (int i = 0; i < streamers; ++i) {
    test::LiveRoomPageOptions room;
    room.nickname = nameOf(i);
    room.status = 4;
    fake.liveRoom(roomIdOf(i), room);
    Streamer s;
    s.ID = std::to_string(20250101000000LL + i);
    s.Name = nameOf(i);
    s.Status = "undetected";
    s.RecordStrategy = "auto";
    s.Platform = "douyin";
    s.RecordMode = "video";
    if (i % 2 == 0) {
      s.URL = "https://live.douyin.com/" + roomIdOf(i);
    } else {
      const std::string path = "/user/heavy-" + std::to_string(i);
      s.URL = "https://www.douyin.com" + path;
      fake.page("www.douyin.com", path, test::heavyUserPage({.nickname = nameOf(i), .douyinId = "id" + std::to_string(i)}));
    }
    app->streamers.push_back(s);
  }

  const auto start = Clock::now();
  (void)app->StartDetection();
  std::this_thread::sleep_for(std::chrono::minutes(minutes));
  const auto end = Clock::now();
  const std::int64_t counted = app->budget().counted();
  (void)app->StopDetection();
  app.reset();

  std::vector<Clock::time_point> times = fake.gate().requestTimes();
  times.erase(std::remove_if(times.begin(), times.end(), [&](auto t) { return t < start || t >= end; }), times.end());
  const double seconds = std::chrono::duration<double>(end - start).count();
  std::printf("N = %d, %d minutes at the defaults (interval 15 s, %.2f requests/s, %lld in flight)\n", streamers,
              minutes, config::current()->detector.pageRequestsPerSecond,
              static_cast<long long>(config::current()->detector.readsInFlight));
  std::printf("  reached the fake: %zu requests, %.2f/s mean, %d in the first 10 s, %d in the busiest 10 s\n",
              times.size(), static_cast<double>(times.size()) / seconds, countIn(times, start, 10s),
              busiest(times, 10s));
  std::printf("  counted by the budget: %lld requests, %.2f/s mean\n", static_cast<long long>(counted),
              static_cast<double>(counted) / seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  log::setEchoToStdout(false);
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int streamers = argc > 2 ? std::atoi(argv[2]) : 100;
  oneRender();
  run(std::max(1, minutes), std::max(1, streamers));
  return 0;
}
