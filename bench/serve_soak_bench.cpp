// A soak of the whole program as a service runs it: the real `ombrix-recorder serve
// --start` against the fake Douyin, 100 streamers (half user pages of a real page's
// weight), a 5 s interval, and one room that goes live for 60 s every 3 minutes and is
// recorded. Each minute it prints the program tree's PSS, the program's threads and
// descriptors, the processes below it and the browser's renderer processes (one per
// open page), and at the end whether every go-live was recorded. Not a test.
//
//   serve_soak_bench [minutes] [N]        default 45 minutes, N = 100

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "support/fake_douyin.h"
#include "support/heavy_user_page.h"
#include "support/hls_stream.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string roomIdOf(int i) { return std::to_string(7370000000LL + i); }
std::string nameOf(int i) { return "主播" + std::to_string(i); }

struct Sample {
  long long pssKb = 0;
  int threads = 0;
  int descriptors = 0;
  int processes = 0;
  int renderers = 0;
};

Sample sample(int pid) {
  Sample s;
  s.pssKb = test::pssKb(pid);
  s.threads = std::atoi(test::statusField(pid, "Threads").c_str());
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++s.descriptors;
  }
  for (const test::ProcessEntry& p : test::descendantsOf(pid, test::listProcesses())) {
    s.pssKb += test::pssKb(p.pid);
    ++s.processes;
    if (test::commandLine(p.pid).find("--type=renderer") != std::string::npos) ++s.renderers;
  }
  return s;
}

// Recordings of the live streamer so far (its files under the save root).
int filesOf(const fs::path& saveRoot) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(saveRoot, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().filename().string().rfind(nameOf(0) + "_", 0) == 0) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 45;
  const int streamers = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100;

  test::TempDir work;
  test::TempDir saveRoot;
  test::FakeDouyin fake;
  // One minute of real-time stream: ffmpeg copies it for as long as the room is live.
  test::HlsStream hls({.seconds = 60, .segmentDelay = 1000ms});

  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < streamers; ++i) {
    test::LiveRoomPageOptions room;
    room.nickname = nameOf(i);
    room.status = 4;
    fake.liveRoom(roomIdOf(i), room);
    std::string url = "https://live.douyin.com/" + roomIdOf(i);
    if (i % 2 == 1) {
      const std::string path = "/user/soak-" + std::to_string(i);
      url = "https://www.douyin.com" + path;
      fake.page("www.douyin.com", path, test::heavyUserPage({.nickname = nameOf(i), .douyinId = "s" + std::to_string(i)}));
    }
    list.push_back({{"id", std::to_string(20250101000000LL + i)}, {"name", nameOf(i)}, {"avatar", ""},
                    {"platform", "douyin"}, {"url", url}, {"status", "undetected"}, {"recordStrategy", "auto"},
                    {"recordMode", "video"}});
  }
  test::writeText(work.path() / "data" / "streamers.json",
                  nlohmann::json{{"streamers", list},
                                 {"settings", {{"detectionInterval", 5}, {"savePath", saveRoot.str()},
                                               {"recordFormat", "ts"}, {"recordQuality", "原画"},
                                               {"sliceDuration", 0}}}}
                      .dump());
  config::Config c = fake.config();
  std::string connectTo;
  for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
  test::writeText(work.path() / "config.ini",
                  "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile +
                      // The fake never bans, and at one request a second 100 streamers with half
                      // rendered pages are checked about every ten minutes, so a 60 s broadcast
                      // would go unseen: the soak lifts the request budget to stress the program.
                      "\n[detector]\npage_requests_per_second = 0\nreads_in_flight = 0\n");

  test::ServeProcess server(work.path(), {"--listen", "127.0.0.1:0", "--start"});
  if (!server.waitUntilListening()) {
    std::fprintf(stderr, "serve did not start:\n%s\n", server.stderrText().c_str());
    return 1;
  }
  const int pid = server.pid();
  std::printf("serve soak: N = %d (half user pages), interval 5 s, a room live for 60 s every 3 minutes, %d minutes\n",
              streamers, minutes);
  std::printf("%6s %10s %8s %12s %10s %10s %9s\n", "minute", "PSS MB", "threads", "descriptors", "processes",
              "renderers", "recorded");
  std::fflush(stdout);

  const auto start = Clock::now();
  int goLives = 0;
  int recorded = 0;
  for (int minute = 0; minute <= minutes; ++minute) {
    const auto minuteStart = start + std::chrono::minutes(minute);
    std::this_thread::sleep_until(minuteStart);
    const Sample s = sample(pid);
    std::printf("%6d %10.1f %8d %12d %10d %10d %5d/%d\n", minute, static_cast<double>(s.pssKb) / 1024.0, s.threads,
                s.descriptors, s.processes, s.renderers, recorded, goLives);
    std::fflush(stdout);
    if (minute % 3 != 1 || minute == minutes) continue;
    // Live for 60 s: recorded when a file of it appears meanwhile.
    const int before = filesOf(saveRoot.path());
    test::LiveRoomPageOptions room;
    room.nickname = nameOf(0);
    room.hlsFullHd = room.hlsHd = hls.finishedUrl();
    fake.liveRoom(roomIdOf(0), room);
    ++goLives;
    bool seen = false;
    while (Clock::now() < minuteStart + 58s) {
      seen = seen || filesOf(saveRoot.path()) > before;
      std::this_thread::sleep_for(1s);
    }
    room.status = 4;
    fake.liveRoom(roomIdOf(0), room);
    if (seen) ++recorded;
  }
  server.stopWith(SIGTERM);
  std::printf("every go-live recorded: %s (%d of %d)\n", recorded == goLives ? "yes" : "no", recorded, goLives);
  return 0;
}
