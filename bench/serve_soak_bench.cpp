// A soak of the whole program as a service runs it, on a small disk that its recordings
// fill several times over: the real `ombrix-recorder serve --start` against the fake
// Douyin, 100 streamers (half user pages of a real page's weight), a 5 s interval, and
// a room going live every minute for 2 minutes (two live at once, four rooms in turn),
// recorded by the real ffmpeg from a 24 Mbit/s stream onto a loop-mounted 4 GiB ext4
// file system with retention keeping 1 GiB free. Two finished recordings are starred
// over HTTP, as the page does.
//
// Every second it reads the disk's free space, the files under the save path and the
// files the program's ffmpeg runs hold open; every minute the program tree's PSS, the
// program's threads and descriptors, the processes below it and the browser's renderers.
// At the end: whether every go-live was recorded, the free-space floor against the
// threshold, deletions, bytes recorded, that every starred file is still there and that
// no file was deleted while ffmpeg was writing it. Needs root (it mounts the disk). Not
// a test.
//
//   serve_soak_bench [minutes] [N] [GiB]   default 45 minutes, N = 100, a 4 GiB disk

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "small_disk.h"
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
using nlohmann::json;

constexpr double kKeepFreeGb = 1.0;
constexpr std::int64_t kKeepFreeBytes = 1LL << 30;
constexpr int kBroadcastSeconds = 120;
constexpr int kRooms = 4;                  // live in turn, two at once
constexpr int kMostAtOnce = 3;             // recordings under way at once, at most
constexpr auto kSupervision = 30s;         // the program's recording supervision tick
constexpr const char* kBitrate = "24M";
constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

std::atomic<bool> interrupted{false};
extern "C" void onSignal(int) { interrupted = true; }

std::string roomIdOf(int i) { return std::to_string(7370000000LL + i); }
std::string nameOf(int i) { return "主播" + std::to_string(i); }
// The streamers that go live: room pages (the odd ones are user pages that link to none).
int liveIndexOf(int goLive) { return 2 * (goLive % kRooms); }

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

// What the program's ffmpeg runs hold open under the save path now: the files being
// written. A name ending in " (deleted)" is a file deleted while still written.
struct OpenFiles {
  std::set<std::string> paths;
  std::set<std::string> deleted;
  int ffmpegs = 0;
};

OpenFiles openFilesBelow(int pid, const std::string& saveRoot) {
  OpenFiles out;
  for (const test::ProcessEntry& p : test::descendantsOf(pid, test::listProcesses())) {
    if (test::statusField(p.pid, "Name") != "ffmpeg") continue;
    ++out.ffmpegs;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code lec;
      const std::string target = fs::read_symlink(it->path(), lec).string();
      if (lec || target.rfind(saveRoot + "/", 0) != 0) continue;
      constexpr std::string_view kDeleted = " (deleted)";
      if (target.ends_with(kDeleted)) {
        out.deleted.insert(target.substr(0, target.size() - kDeleted.size()));
      } else {
        out.paths.insert(target);
      }
    }
  }
  return out;
}

// Every recording file seen under the save path: when it appeared and its largest size.
struct SeenFile {
  Clock::time_point firstSeen;
  std::uintmax_t bytes = 0;
  bool gone = false;
};

void scanFiles(const fs::path& root, Clock::time_point now, std::map<std::string, SeenFile>& seen) {
  std::set<std::string> present;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec) || it->path().extension() != ".ts") continue;
    const std::string path = it->path().string();
    present.insert(path);
    auto [at, added] = seen.try_emplace(path, SeenFile{now, 0, false});
    at->second.bytes = std::max<std::uintmax_t>(at->second.bytes, it->file_size(fec));
  }
  for (auto& [path, file] : seen) file.gone = present.count(path) == 0;
}

// The new lines of the program's log (its standard error) since the last call.
class LogTail {
 public:
  explicit LogTail(fs::path file) : file_(std::move(file)) {}
  std::vector<std::string> newLines() {
    std::vector<std::string> lines;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written: read it next time
      offset_ += line.size() + 1;
      lines.push_back(line);
    }
    return lines;
  }

 private:
  fs::path file_;
  std::uintmax_t offset_ = 0;
};

// The bridge over HTTP, as the page calls it.
json callBridge(const test::ServeProcess& server, const std::string& method, const json& args) {
  auto client = server.client();
  client.set_read_timeout(30, 0);
  auto answer = client.Post("/api/" + method, {{"X-Ombrix-Token", server.token()}}, args.dump(), "application/json");
  if (!answer || answer->status != 200) return json();
  return json::parse(answer->body, nullptr, false);
}

// The newest finished recording not yet starred, starred; its path, or empty.
std::string starOne(const test::ServeProcess& server, const fs::path& saveRoot) {
  const json listed = callBridge(server, "GetRecordingFiles", json::array({0, 500}));
  if (!listed.is_object() || !listed["result"].is_object()) return {};
  for (const json& item : listed["result"]["items"]) {  // newest first
    if (item.value("writing", true) || item.value("kept", false)) continue;
    const json set = callBridge(server, "SetRecordingKept", json::array({item["id"], true}));
    if (!set.is_object() || set.contains("error")) return {};
    return (saveRoot / item["file"].get<std::string>()).string();
  }
  return {};
}

// A counter or gauge of the program's /metrics, summed over its labels.
double metric(const test::ServeProcess& server, const std::string& name) {
  auto client = server.client();
  auto answer = client.Get("/metrics");
  if (!answer || answer->status != 200) return -1;
  std::istringstream in(answer->body);
  double sum = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name, 0) != 0) continue;
    const char next = line.size() > name.size() ? line[name.size()] : '\0';
    if (next != ' ' && next != '{') continue;
    sum += std::atof(line.substr(line.rfind(' ') + 1).c_str());
  }
  return sum;
}

double gb(double bytes) { return bytes / kGiB; }

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::max(4, std::atoi(argv[1])) : 45;
  const int streamers = argc > 2 ? std::max(2 * kRooms, std::atoi(argv[2])) : 100;
  const std::uint64_t diskBytes = (argc > 3 ? std::max(2ULL, std::strtoull(argv[3], nullptr, 10)) : 4ULL) << 30;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  test::TempDir work;
  auto mounted = bench::SmallDisk::mount(work.path() / "disk.img", work.path() / "disk", diskBytes);
  if (!mounted.ok()) {
    std::fprintf(stderr, "serve soak: no small disk (%s): run it as root on Linux\n", mounted.error().message().c_str());
    return 1;
  }
  const bench::SmallDisk& disk = *mounted;
  const fs::path saveRoot = disk.path() / "video";
  fs::create_directories(saveRoot);

  test::FakeDouyin fake;
  // One broadcast's worth of stream at a real broadcast's weight: ffmpeg copies it in
  // real time for as long as the room is live.
  test::HlsStream hls({.seconds = kBroadcastSeconds, .segmentDelay = 1000ms, .videoBitrate = kBitrate});
  const double streamBytesPerSecond = static_cast<double>(hls.bytes()) / kBroadcastSeconds;

  json list = json::array();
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
                  json{{"streamers", list},
                       {"settings", {{"detectionInterval", 5}, {"savePath", saveRoot.string()},
                                     {"recordFormat", "ts"}, {"recordQuality", "原画"}, {"sliceDuration", 0}}}}
                      .dump());
  config::Config c = fake.config();
  std::string connectTo;
  for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
  test::writeText(work.path() / "config.ini",
                  "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile +
                      // The fake never bans, and at one request a second 100 streamers with half
                      // rendered pages are checked about every ten minutes, so a broadcast would
                      // go unseen: the soak lifts the request budget to stress the program. The
                      // browser's probes are those of the small 2-core home server it stands
                      // for, whatever machine runs the bench.
                      "\n[detector]\npage_requests_per_second = 0\nreads_in_flight = 0\n"
                      "browser_probes = 4\n"
                      "[storage]\nkeep_free_gb = " + std::to_string(kKeepFreeGb) + "\n");

  test::ServeProcess server(work.path(), {"--listen", "127.0.0.1:0", "--start"});
  if (!server.waitUntilListening()) {
    std::fprintf(stderr, "serve did not start:\n%s\n", server.stderrText().c_str());
    return 1;
  }
  const int pid = server.pid();
  LogTail log(work.path() / "serve-stderr.txt");

  // The schedule: go-live k at minute 1 + k, live for kBroadcastSeconds less 2 s, the last
  // one ending before the run does.
  struct GoLive {
    int index;
    Clock::time_point from;
    Clock::time_point to;
    bool live = false;
    bool recorded = false;
  };
  const auto start = Clock::now();
  std::vector<GoLive> goLives;
  for (int k = 0; 1 + k + (kBroadcastSeconds + 59) / 60 <= minutes - 1; ++k) {
    const auto from = start + std::chrono::minutes(1 + k);
    goLives.push_back({liveIndexOf(k), from, from + std::chrono::seconds(kBroadcastSeconds - 2)});
  }
  const std::set<int> starMinutes = {minutes / 5, minutes / 2};

  std::printf("serve soak: N = %d (half user pages), interval 5 s, %zu go-lives (one a minute, %d s each, %d rooms "
              "in turn), a %s stream (%.2f MB/s), %d minutes\n",
              streamers, goLives.size(), kBroadcastSeconds, kRooms, kBitrate, streamBytesPerSecond / 1e6, minutes);
  std::printf("disk: ext4 on a loop device, %.2f GiB (%.2f GiB free), keep_free_gb = %.1f\n", gb(disk.totalBytes()),
              gb(disk.freeBytes()), kKeepFreeGb);
  std::printf("%6s %8s %7s %11s %9s %9s %6s %9s %9s %10s %9s %8s\n", "minute", "PSS MB", "threads", "descriptors",
              "processes", "renderers", "ffmpeg", "free min", "on disk", "recorded", "deletions", "go-lives");
  std::fflush(stdout);

  std::map<std::string, SeenFile> seen;
  std::vector<std::string> starred;
  int deletions = 0;
  int cleanups = 0;
  int deletedWhileWritten = 0;   // deletion lines naming a file ffmpeg still held
  std::set<std::string> deletedOpen;  // files ffmpeg held after their deletion
  std::int64_t freeMin = disk.freeBytes();
  std::int64_t minuteFreeMin = freeMin;
  int secondsBelowKeep = 0;
  int secondsBelowFloor = 0;
  int maxFfmpegs = 0;
  // The floor: what the recordings under way write in one supervision tick and one
  // sample of this bench may pass below the threshold before retention runs. Two rooms
  // are live at once, and a recording goes on for its detection delay after its room
  // ended: three at most.
  const auto allowance = static_cast<std::int64_t>(kMostAtOnce * streamBytesPerSecond *
                                                   std::chrono::duration<double>(kSupervision + 1s).count());
  const std::int64_t floor = kKeepFreeBytes - allowance;
  Sample first{};
  Sample last{};
  std::vector<Sample> minuteSamples;

  for (int second = 0; second <= minutes * 60 && !interrupted; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    const auto now = Clock::now();
    // The fake's rooms follow the schedule.
    for (GoLive& g : goLives) {
      const bool shouldBeLive = now >= g.from && now < g.to;
      if (shouldBeLive == g.live) continue;
      test::LiveRoomPageOptions room;
      room.nickname = nameOf(g.index);
      if (shouldBeLive) {
        room.hlsFullHd = room.hlsHd = hls.finishedUrl();
      } else {
        room.status = 4;
      }
      fake.liveRoom(roomIdOf(g.index), room);
      g.live = shouldBeLive;
    }

    const std::int64_t free = disk.freeBytes();
    freeMin = std::min(freeMin, free);
    minuteFreeMin = std::min(minuteFreeMin, free);
    if (free < kKeepFreeBytes) ++secondsBelowKeep;
    if (free < floor) ++secondsBelowFloor;
    scanFiles(saveRoot, now, seen);
    // A go-live is recorded when a file of its streamer appeared while it was live.
    for (GoLive& g : goLives) {
      if (g.recorded || now < g.from) continue;
      for (const auto& [path, file] : seen) {
        if (fs::path(path).filename().string().rfind(nameOf(g.index) + "_", 0) == 0 && file.firstSeen >= g.from &&
            file.firstSeen <= g.to) {
          g.recorded = true;
        }
      }
    }
    const std::vector<std::string> lines = log.newLines();
    const OpenFiles open = openFilesBelow(pid, saveRoot.string());
    maxFfmpegs = std::max(maxFfmpegs, open.ffmpegs);
    deletedOpen.insert(open.deleted.begin(), open.deleted.end());
    for (const std::string& line : lines) {
      constexpr std::string_view kDeletedLine = "🗑️ 已删除录制文件: ";
      if (line.find("🧹 已自动清理") != std::string::npos) ++cleanups;
      const std::size_t at = line.find(kDeletedLine);
      if (at == std::string::npos) continue;
      ++deletions;
      std::string path = line.substr(at + kDeletedLine.size());
      path = path.substr(0, path.find("（"));
      // Read after the deletion: a file still held now was deleted while written.
      if (open.paths.count(path) != 0 || open.deleted.count(path) != 0) ++deletedWhileWritten;
    }

    const int minute = second / 60;
    if (second % 60 == 30 && starMinutes.count(minute) != 0) {
      const std::string path = starOne(server, saveRoot);
      if (!path.empty()) starred.push_back(path);
      std::printf("minute %d: starred %s\n", minute, path.empty() ? "(none finished yet)" : path.c_str());
    }
    if (second % 60 != 0) continue;
    const Sample s = sample(pid);
    if (minute == 1) first = s;
    last = s;
    minuteSamples.push_back(s);
    std::uintmax_t recorded = 0;
    std::uintmax_t onDisk = 0;
    for (const auto& [path, file] : seen) {
      recorded += file.bytes;
      if (!file.gone) onDisk += file.bytes;
    }
    int recordedGoLives = 0;
    int begun = 0;
    for (const GoLive& g : goLives) {
      if (now >= g.from) ++begun;
      if (g.recorded) ++recordedGoLives;
    }
    std::printf("%6d %8.1f %7d %11d %9d %9d %6d %7.2f G %7.2f G %8.2f G %9d %5d/%d\n", minute,
                static_cast<double>(s.pssKb) / 1024.0, s.threads, s.descriptors, s.processes, s.renderers, open.ffmpegs,
                gb(static_cast<double>(minuteFreeMin)), gb(static_cast<double>(onDisk)),
                gb(static_cast<double>(recorded)), deletions, recordedGoLives, begun);
    std::fflush(stdout);
    minuteFreeMin = disk.freeBytes();
  }
  const double recordedMetric = metric(server, "ombrix_recorded_bytes_total");
  const double started = metric(server, "ombrix_recordings_started_total");
  const double failed = metric(server, "ombrix_recordings_failed_total");
  server.stopWith(SIGTERM);
  scanFiles(saveRoot, Clock::now(), seen);

  int recordedGoLives = 0;
  for (const GoLive& g : goLives) {
    recordedGoLives += g.recorded ? 1 : 0;
    if (!g.recorded) {
      std::printf("not recorded: %s live from minute %lld\n", nameOf(g.index).c_str(),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(g.from - start).count()));
    }
  }
  std::uintmax_t recordedFiles = 0;
  for (const auto& [path, file] : seen) recordedFiles += file.bytes;
  int starredThere = 0;
  for (const std::string& path : starred) starredThere += fs::exists(path) ? 1 : 0;

  std::printf("\n%s\n", interrupted ? "interrupted: the figures so far" : "at the end:");
  std::printf("every go-live recorded: %s (%d of %zu; recordings started %.0f, failed %.0f, ffmpeg runs at once at most %d)\n",
              recordedGoLives == static_cast<int>(goLives.size()) ? "yes" : "no", recordedGoLives, goLives.size(),
              started, failed, maxFfmpegs);
  std::printf("bytes recorded: %.2f GiB (the program's counter; %.2f GiB in files seen), %.1f times the disk\n",
              gb(recordedMetric), gb(static_cast<double>(recordedFiles)), recordedMetric / static_cast<double>(disk.totalBytes()));
  std::printf("free space: lowest %.3f GiB; threshold %.3f GiB, below it %d s of %d; floor (threshold less what %d "
              "recordings write in %lld s) %.3f GiB, below it %d s\n",
              gb(freeMin), gb(kKeepFreeBytes), secondsBelowKeep, minutes * 60, kMostAtOnce,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSupervision + 1s).count()),
              gb(floor), secondsBelowFloor);
  std::printf("deletions: %d files in %d cleanups; deleted while written: %d (log) and %zu (held after deletion)\n",
              deletions, cleanups, deletedWhileWritten, deletedOpen.size());
  std::printf("starred: %zu, still there: %d\n", starred.size(), starredThere);
  std::printf("program: PSS %.1f MB at minute 1, %.1f MB at the end; threads %d -> %d; descriptors %d -> %d\n",
              static_cast<double>(first.pssKb) / 1024.0, static_cast<double>(last.pssKb) / 1024.0, first.threads,
              last.threads, first.descriptors, last.descriptors);
  const bool met = recordedGoLives == static_cast<int>(goLives.size()) && secondsBelowFloor == 0 &&
                   deletedWhileWritten == 0 && deletedOpen.empty() && starredThere == static_cast<int>(starred.size()) &&
                   !starred.empty();
  std::printf("all met: %s\n", met ? "yes" : "no");
  return interrupted ? 130 : 0;
}
