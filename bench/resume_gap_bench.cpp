// The gap a blip leaves between two recordings: the program's detector records a live
// room of the fake Douyin (read over HTTP) with the real ffmpeg; some seconds in, the
// stream server drops every connection until the recorder looks at the room again.
// Prints, per run, the wall-clock time between the last segment served to the first
// recording and the first segment served to the next one, and how many one-second
// segments neither fetched. Default detector cadences (a 15 s pause between cycles).
// Not a test.
//
//   resume_gap_bench [runs]   (default 3)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "support/dropped_stream_room.h"
#include "support/event_capture.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One blip; nullopt when the run did not get that far.
std::optional<test::DroppedStreamRoom::Gap> oneRun(const std::string& roomId) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::TempDir saveRoot;
  test::FakeDouyin fake;
  test::HlsStream hls({.seconds = 120});
  test::DroppedStreamRoom room(fake, hls, roomId, "基准电台");
  fake.install();
  auto shell = std::make_shared<test::EventCapture>();
  Storage storage(work.file("data/streamers.json"));
  App app(storage);
  app.ctx.store(shell);

  AppSettings settings = app.GetSettings();
  settings.SavePath = saveRoot.str();
  settings.SliceDuration = 0;
  settings.RecordFormat = "ts";
  if (app.UpdateSettings(settings)) return std::nullopt;
  if (!app.AddStreamer("https://live.douyin.com/" + roomId).ok()) return std::nullopt;
  if (app.StartDetection()) return std::nullopt;

  std::optional<test::DroppedStreamRoom::Gap> gap;
  if (waitUntil([&] { return hls.served().size() >= 10; }, 120s)) {
    room.drop();
    if (waitUntil([&] { return room.gap().has_value(); }, 120s)) gap = room.gap();
  }
  (void)app.StopDetection();
  return gap;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  log::setEchoToStdout(false);
  std::vector<double> gaps;
  for (int i = 0; i < runs; ++i) {
    auto gap = oneRun(std::to_string(7300000000 + i));
    if (!gap) {
      std::printf("run %d: no second recording\n", i + 1);
      continue;
    }
    gaps.push_back(gap->seconds);
    std::printf("run %d: gap %.2f s (last segment %d, next %d, segments missing %d)\n", i + 1, gap->seconds,
                gap->lastBefore, gap->firstAfter, gap->missing());
    std::fflush(stdout);
  }
  if (gaps.empty()) return 1;
  std::sort(gaps.begin(), gaps.end());
  std::printf("resume gap after a dropped connection: median %.2f s, worst %.2f s over %zu runs\n",
              gaps[gaps.size() / 2], gaps.back(), gaps.size());
  return 0;
}
