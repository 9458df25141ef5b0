// Cost of watching N streamers, as the program runs: the App and its detector with the
// real probe times, a 15 s detection interval, the fake Douyin on loopback, the real
// Chromium and the real ffmpeg. Half the streamers are watched by live-room link, half
// by user page; no room is live except one, which goes live now and then and is
// recorded. Prints figures; not a test.
//
//   detector_bench [--doors] [--remembered] [--heavy] [--own-rooms] [--probes K] [--cores C]
//                  [--interval S] [cycles] [N...]
//                                                   default 3 cycles, N = 1, 20, 50, 100
//       --doors: the fake answers at Douyin's JSON doors (web/enter for the rooms, the
//                profile for the users, no room at their 抖音号), its live pages weigh
//                what real ones do (1 MB), and it bans an address asking faster than
//                1.2 requests a second; one more line per N: the request rate, the
//                bytes the fake sent per check, the renders after the first round, the
//                CPU of the program and whether a ban began
//       --remembered: the user pages' rooms are known from an earlier broadcast
//       --heavy: the user pages weigh as real ones do (a 1.5 MB script that builds a
//                12,000-item feed after load, 60 images, 10 requests to Douyin's API)
//       --own-rooms: each user has a share page naming their 抖音号 and a room there
//       --probes K: the browser_probes setting (default: twice the cores, at least 2)
//       --cores C: the browser_cores setting (default 1; 0: no CPU budget)
//       --interval S: the detection interval (default 15 s)
//       --rate R: the page_requests_per_second setting (default 1; 0: no limit)
//       --reads K: the reads_in_flight setting (default 1; 0: no cap)
//   detector_bench soak [probes]                    default 1000 browser probes
//   detector_bench feed before|after|mixed [--shown] [N] [minutes] [go-lives] [seed]
//                                                   go-lives with and without the follow
//                                                   feed (detector_bench_feed.cpp)
//   detector_bench proxies [N] [seconds]            no proxy, two, one of them banned
//                                                   (default N = 300, 600 s each)
//   OMBRIX_BENCH_LOG=<file> keeps the program's log (and Chromium's) in that file

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "detector_bench_proxies.h"
#include "core/app/app.h"
#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/scheduler/request_budget.h"
#include "core/service/douyin/browser_probe.h"
#include "core/service/douyin/stream_data.h"
#include "detector_bench_feed.h"
#include "support/door_answers.h"
#include "support/fake_douyin.h"
#include "support/heavy_user_page.h"
#include "support/hls_stream.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 45min;  // keeps a broken run from hanging

// The proportional set sizes summed over the processes below this one, and their count,
// now (the soak's figures between two probes).
struct TreeNow {
  long long pssKb = 0;
  int processes = 0;
};

TreeNow treeNow() {
  TreeNow out;
  for (const test::ProcessEntry& p : test::descendantsOf(::getpid(), test::listProcesses())) {
    out.pssKb += test::pssKb(p.pid);
    ++out.processes;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// What the log says about the watch cycles: a cycle ends with "💤 主播 <name> 当前未开播",
// "✅ 主播 <name> 正在直播!" or, when nothing could be read, "主播 <name> 获取信息失败，
// 等待重试..."; a recording's ffmpeg starts with "▶️  FFmpeg进程启动中..." and the
// attempt ends with "主播 <name> 录制完成". Every streamer's names are one name here.
class CycleLog final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Waits until `done` holds over the state; false when `bound` passes first.
  bool waitUntil(const std::function<bool()>& done, Clock::duration bound) {
    std::unique_lock lock(state_);
    return changed_.wait_for(lock, bound, done);
  }
  // Callers of these hold no lock; they are for waitUntil's predicates (which run under it).
  [[nodiscard]] std::size_t cyclesOfLocked(const std::string& name) const {
    auto it = ends_.find(name);
    return it == ends_.end() ? 0 : it->second.size();
  }
  [[nodiscard]] int ffmpegStartsLocked() const { return static_cast<int>(ffmpegStarts_.size()); }
  [[nodiscard]] int recordingsDoneLocked() const { return recordingsDone_; }

  [[nodiscard]] std::vector<Clock::time_point> ffmpegStarts() {
    std::lock_guard lock(state_);
    return ffmpegStarts_;
  }
  // Seconds between two cycle ends of one streamer, over all streamers.
  [[nodiscard]] std::vector<double> gaps() {
    std::lock_guard lock(state_);
    std::vector<double> out;
    for (const auto& [name, ends] : ends_) {
      for (std::size_t i = 1; i < ends.size(); ++i) {
        out.push_back(std::chrono::duration<double>(ends[i] - ends[i - 1]).count());
      }
    }
    return out;
  }
  [[nodiscard]] int noData() {
    std::lock_guard lock(state_);
    return noData_;
  }
  std::mutex& mutex() { return state_; }
  // Called with the streamer's name at each cycle end (under this sink's lock).
  void onCycleEnd(std::function<void(const std::string&)> heard) {
    std::lock_guard lock(state_);
    onCycleEnd_ = std::move(heard);
  }
  // From now on nothing counts: cycles cut short by Stop are not the detector's figures.
  void stop() {
    std::lock_guard lock(state_);
    stopped_ = true;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    static constexpr std::string_view kOffline = "💤 主播 ", kOfflineEnd = " 当前未开播";
    static constexpr std::string_view kLive = "✅ 主播 ", kLiveEnd = " 正在直播!";
    static constexpr std::string_view kAnchor = "主播 ", kFailedEnd = " 获取信息失败，等待重试...";
    static constexpr std::string_view kDoneEnd = " 录制完成";
    auto between = [&](std::string_view head, std::string_view tail) -> std::optional<std::string> {
      if (!text.starts_with(head) || !text.ends_with(tail) || text.size() < head.size() + tail.size()) {
        return std::nullopt;
      }
      return std::string(text.substr(head.size(), text.size() - head.size() - tail.size()));
    };
    std::lock_guard lock(state_);
    if (stopped_) return;
    auto ended = [&](const std::string& name) {
      ends_[name].push_back(Clock::now());
      if (onCycleEnd_) onCycleEnd_(name);
    };
    if (auto name = between(kOffline, kOfflineEnd)) {
      ended(*name);
    } else if (auto live = between(kLive, kLiveEnd)) {
      ended(*live);
    } else if (auto failed = between(kAnchor, kFailedEnd)) {
      ended(*failed);
      ++noData_;
    } else if (text.starts_with("▶️  FFmpeg进程启动中")) {
      ffmpegStarts_.push_back(Clock::now());
    } else if (between(kAnchor, kDoneEnd)) {
      ++recordingsDone_;
    } else {
      return;
    }
    changed_.notify_all();
  }
  void flush_() override {}

 private:
  std::mutex state_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Clock::time_point>> ends_;
  std::vector<Clock::time_point> ffmpegStarts_;
  int noData_ = 0;
  int recordingsDone_ = 0;
  bool stopped_ = false;
  std::function<void(const std::string&)> onCycleEnd_;
};

// Adds a sink to the process-wide log for the life of the object.
class LogTap {
 public:
  explicit LogTap(std::shared_ptr<spdlog::sinks::sink> sink) : sink_(std::move(sink)) {
    log::logger().sinks().push_back(sink_);
  }
  ~LogTap() {
    auto& sinks = log::logger().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct CpuTimes {
  double self = 0;  // this process: detector, DevTools clients, and the fake servers
};

CpuTimes cpuNow() {
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  return {seconds(self.ru_utime) + seconds(self.ru_stime)};
}

// Nearest-rank percentile; NaN for no values.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string roomIdOf(int i) { return std::to_string(7320000000LL + i); }
std::string nameOf(int i) { return "主播" + std::to_string(i); }

// The CPU seconds of each thread of this process now, by thread id.
std::map<long, double> threadCpuNow() {
  std::map<long, double> out;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n == 14) utime = std::atoll(field.c_str());
      if (n == 15) stime = std::atoll(field.c_str());
    }
    out[std::atol(entry.path().filename().c_str())] = static_cast<double>(utime + stime) / tick;
  }
  return out;
}

// What the fake Douyin sent, weighed at the fake: the body bytes of each answer, put to
// the streamer the request was about (its room number or sec_uid in the path or query)
// and closed into one check at each of that streamer's cycle ends; what names no
// streamer (the anonymous cookie's page, a signing page) is shared. Also which of the
// process's threads served the answers, so that the fake's CPU can be told apart from
// the program's. Any thread.
class AnswerWeights {
 public:
  void name(const std::string& key, int streamer) { streamers_[key] = streamer; }

  void heard(const std::string& host, const httplib::Request& req, const httplib::Response& res) {
    (void)host;
    std::optional<int> who;
    for (const char* param : {"web_rid", "sec_user_id"}) {
      if (!who && req.has_param(param)) who = find(req.get_param_value(param));
    }
    if (!who) who = find(req.path.substr(req.path.rfind('/') + 1));
    std::lock_guard lock(mutex_);
    if (who) {
      open_[*who].bytes += static_cast<long long>(res.body.size());
      ++open_[*who].requests;
    } else {
      shared_ += static_cast<long long>(res.body.size());
    }
    threads_.insert(static_cast<long>(::gettid()));
  }
  struct Check {
    int streamer = 0;
    long long bytes = 0;
    int requests = 0;
  };
  void checkEnded(int streamer) {
    std::lock_guard lock(mutex_);
    Check& open = open_[streamer];
    open.streamer = streamer;
    checks_.push_back(open);
    open = {};
  }
  [[nodiscard]] std::vector<Check> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  [[nodiscard]] long long shared() const {
    std::lock_guard lock(mutex_);
    return shared_;
  }
  // The CPU seconds the fake's threads spent between `before` and `after`.
  [[nodiscard]] double serverCpu(const std::map<long, double>& before, const std::map<long, double>& after) const {
    std::lock_guard lock(mutex_);
    double out = 0;
    for (long tid : threads_) {
      auto a = after.find(tid);
      if (a == after.end()) continue;
      auto b = before.find(tid);
      out += a->second - (b == before.end() ? 0.0 : b->second);
    }
    return out;
  }

 private:
  [[nodiscard]] std::optional<int> find(const std::string& key) const {
    auto it = streamers_.find(key);  // filled before the first request
    if (it == streamers_.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, int> streamers_;
  mutable std::mutex mutex_;  // guards what follows
  std::map<int, Check> open_;
  std::vector<Check> checks_;
  long long shared_ = 0;
  std::set<long> threads_;
};

// Requests a second over the run, and the most over any stretch of `window`.
std::pair<double, double> requestRates(const std::vector<Clock::time_point>& times, Clock::time_point from,
                                       Clock::time_point to, Clock::duration window) {
  std::vector<Clock::time_point> in;
  for (auto t : times) {
    if (t >= from && t <= to) in.push_back(t);
  }
  std::sort(in.begin(), in.end());
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; j < in.size(); ++j) {
    while (in[j] - in[i] > window) ++i;
    most = std::max(most, j - i + 1);
  }
  const double span = std::chrono::duration<double>(to - from).count();
  return {span > 0 ? static_cast<double>(in.size()) / span : 0.0,
          static_cast<double>(most) / std::chrono::duration<double>(window).count()};
}

// `weighty`: at a real page's weight, its scripts before the room state.
test::LiveRoomPageOptions roomPage(int i, int status, const std::string& hls, bool weighty = false) {
  test::LiveRoomPageOptions o;
  if (weighty) o.paddingBytes = std::size_t{1} << 20;
  o.nickname = nameOf(i);
  o.status = status;
  o.roomId = roomIdOf(i);
  if (!hls.empty()) o.hlsFullHd = o.hlsHd = hls;
  return o;
}

// ---------------------------------------------------------------------------------------
struct BenchOptions {
  int cycles = 3;
  bool doors = false;
  bool remembered = false;
  bool heavy = false;
  bool ownRooms = false;
  std::int64_t browserProbes = 0;  // 0: the setting's default
  std::optional<double> browserCores;  // none: the setting's default
  std::int64_t interval = 15;       // seconds, the detectionInterval setting
  std::optional<double> rate;       // none: the setting's default
  std::optional<std::int64_t> reads;  // none: the setting's default
};

// Shaped as a real sec_uid is (base64url, long).
std::string userPathOf(int i) { return "/user/MS4wLjABAAAA-bench-" + std::to_string(i); }

// Renders so far: a user page is only ever read in the browser.
int rendersSeen(const test::FakeDouyin& fake, int streamers) {
  int out = 0;
  for (int i = 1; i < streamers; i += 2) out += fake.hits("www.douyin.com", userPathOf(i));
  return out;
}

// A room's state at its page and, with --doors, at web/enter.
void setRoom(test::FakeDouyin& fake, test::DoorAnswers* doors, int i, int status, const std::string& hls,
             const BenchOptions& bench) {
  fake.liveRoom(roomIdOf(i), roomPage(i, status, hls, bench.doors));
  if (doors == nullptr) return;
  test::DoorRoomOptions door;
  door.webRid = roomIdOf(i);
  door.nickname = nameOf(i);
  door.status = status;
  door.roomId = std::to_string(7500000000000000000LL + i);
  door.hlsFullHd = door.hlsHd = door.flvFullHd = door.flvHd = hls;
  doors->room(door);
}

void benchOnce(int streamers, const BenchOptions& bench) {
  const int cycles = bench.cycles;
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  AnswerWeights weights;  // outlives the fake's threads
  test::FakeDouyin fake;
  std::optional<test::DoorAnswers> doorAnswers;
  if (bench.doors) {
    doorAnswers.emplace(fake);
    fake.gate().ban({.perSecond = 1.2});
    fake.onAnswer([&weights](const std::string& host, const httplib::Request& req, const httplib::Response& res) {
      weights.heard(host, req, res);
    });
  }
  test::DoorAnswers* doors = doorAnswers ? &*doorAnswers : nullptr;
  config::Config config = fake.config();
  config.detector.browserProbes = bench.browserProbes;
  if (bench.browserCores) config.detector.browserCores = *bench.browserCores;
  if (bench.rate) config.detector.pageRequestsPerSecond = *bench.rate;
  if (bench.reads) config.detector.readsInFlight = *bench.reads;
  config::setCurrent(config);  // before the App: its budget and browser take these settings
  // About a second of stream: each recording ends soon after ffmpeg starts.
  test::HlsStream hls({.seconds = 2, .segmentDelay = 300ms});
  Storage storage(work.file("data/streamers.json"));
  auto app = std::make_unique<App>(storage);
  auto cycleLog = std::make_shared<CycleLog>();
  LogTap tap(cycleLog);

  AppSettings settings = defaultSettings();
  settings.SavePath = work.file("video");
  settings.DetectionInterval = bench.interval;
  settings.SliceDuration = 0;
  settings.RecordFormat = "ts";
  (void)app->UpdateSettings(settings);

  nlohmann::json rooms = nlohmann::json::object();
  for (int i = 0; i < streamers; ++i) {
    setRoom(fake, doors, i, 4, "", bench);
    weights.name(roomIdOf(i), i);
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
      const std::string path = userPathOf(i);
      s.URL = "https://www.douyin.com" + path;
      const std::string douyinId = "benchid" + std::to_string(i);
      const std::string secUid = path.substr(std::string("/user/").size());
      weights.name(secUid, i);
      if (doors != nullptr) {
        // Not live, and no room at their 抖音号.
        test::DoorRoomOptions user;
        user.secUid = secUid;
        user.uniqueId = douyinId;
        user.nickname = nameOf(i);
        user.status = 4;
        doors->room(user);
      }
      // Not live: the page links to no room.
      if (bench.heavy) {
        fake.page("www.douyin.com", path, test::heavyUserPage({.nickname = nameOf(i), .douyinId = douyinId}));
      } else {
        fake.userPage(path, nameOf(i), "");
      }
      if (bench.ownRooms) {
        fake.sharePage(secUid, douyinId, nameOf(i));
        test::LiveRoomPageOptions own = roomPage(i, 4, "");
        own.roomId = std::to_string(7330000000LL + i);
        own.ownerSecUid = secUid;
        fake.liveRoom(douyinId, own);
      }
      rooms[s.URL] = roomIdOf(i);
    }
    app->streamers.push_back(s);
  }
  if (bench.remembered) test::writeText(work.file("data/rooms.json"), nlohmann::json{{"rooms", rooms}}.dump());

  cycleLog->onCycleEnd([&weights](const std::string& name) {
    if (name.starts_with("主播")) weights.checkEnded(std::atoi(name.c_str() + std::string("主播").size()));
  });
  const std::map<long, double> threadsBefore = threadCpuNow();
  const CpuTimes before = cpuNow();
  test::TreeSampler sampler({.interval = 200ms, .pssEvery = 1});
  const auto start = Clock::now();
  (void)app->StartDetection();
  bool complete = cycleLog->waitUntil([&] {
    for (int i = 0; i < streamers; ++i) {
      if (cycleLog->cyclesOfLocked(nameOf(i)) < 1) return false;
    }
    return true;
  }, kBound);
  const int firstRoundRenders = rendersSeen(fake, streamers);
  const double firstRound = std::chrono::duration<double>(Clock::now() - start).count();

  // Streamer 0's room goes live at moments spread over the interval; each time, the
  // time until its ffmpeg starts. The room is not live again once ffmpeg has started.
  std::vector<double> goLive;
  for (int g = 0; complete && g < std::max(1, cycles); ++g) {
    std::this_thread::sleep_for(std::chrono::milliseconds((g * 7919 + 3001) % (bench.interval * 1000)));
    const int startsBefore = static_cast<int>(cycleLog->ffmpegStarts().size());
    setRoom(fake, doors, 0, 2, hls.finishedUrl(), bench);
    const auto wentLive = Clock::now();
    complete = cycleLog->waitUntil([&] { return cycleLog->ffmpegStartsLocked() > startsBefore; }, kBound);
    setRoom(fake, doors, 0, 4, "", bench);
    if (!complete) break;
    goLive.push_back(std::chrono::duration<double>(cycleLog->ffmpegStarts().back() - wentLive).count());
    complete = cycleLog->waitUntil([&] { return cycleLog->recordingsDoneLocked() > g; }, kBound);
  }
  if (complete) {
    complete = cycleLog->waitUntil([&] {
      for (int i = 0; i < streamers; ++i) {
        if (cycleLog->cyclesOfLocked(nameOf(i)) < static_cast<std::size_t>(cycles)) return false;
      }
      return true;
    }, kBound);
  }
  const auto end = Clock::now();
  const double wall = std::chrono::duration<double>(end - start).count();
  const int renders = rendersSeen(fake, streamers);
  const std::map<long, double> threadsAfter = threadCpuNow();  // the fake's threads end with it
  const double renderCost = app->browserCpu().renderCost();
  const bool costMeasured = app->browserCpu().measured();
  cycleLog->stop();
  (void)app->StopDetection();
  app.reset();  // joins the workers; the browser ends on this exit path
  sampler.stop();
  const CpuTimes after = cpuNow();

  const std::vector<double> gaps = cycleLog->gaps();
  const double selfCpu = after.self - before.self - sampler.samplerCpuSeconds();
  const double treeCpu = sampler.cpuSeconds();
  std::printf("%4d %6d %7.0f %8.1f %8.1f %8.1f %7d %9.1f %9.1f %6.2f %8.0f %9.0f %6d %8.1f %8.1f %7d %7d %7.0f %8s %s\n",
              streamers, cycles, wall, percentile(gaps, 50), percentile(gaps, 95), percentile(gaps, 100),
              cycleLog->noData(), selfCpu, treeCpu, (selfCpu + treeCpu) / wall, sampler.peakSelfRssKb() / 1024.0,
              sampler.peakSumPssKb() / 1024.0, sampler.peakProcesses(), percentile(goLive, 50),
              percentile(goLive, 100), renders, renders - firstRoundRenders, firstRound,
              costMeasured ? std::to_string(renderCost).substr(0, 4).c_str() : "-", complete ? "" : "(incomplete)");
  if (bench.doors) {
    const auto [rate, busiest] = requestRates(fake.gate().requestTimes(), start, end, 10s);
    // Streamers 0, 2, 4, ... are watched by room link, the others by user page.
    std::vector<double> kb, roomKb, userKb, requests;
    for (const AnswerWeights::Check& c : weights.checks()) {
      const double k = static_cast<double>(c.bytes) / 1024.0;
      kb.push_back(k);
      (c.streamer % 2 == 0 ? roomKb : userKb).push_back(k);
      requests.push_back(c.requests);
    }
    const double serverCpu = weights.serverCpu(threadsBefore, threadsAfter);
    const double programCores = (selfCpu - serverCpu + treeCpu) / wall;
    const double gapMax = percentile(gaps, 100);
    const bool inTime = complete && firstRound <= 300 && gapMax <= 300;
    std::printf("  N=%d: requests/s %.2f (busiest 10 s: %.2f); KB per check %.1f median, %.1f p95 over %zu checks"
                " (room links %.1f / %.1f, user pages %.1f / %.1f; requests per check %.0f median, %.0f max;"
                " shared: %.0f KB); renders after round 1: %d; program CPU %.3f cores (the fake's %.1f s left"
                " out); every streamer within 5 min: %s (round 1 %.0f s, longest gap %.0f s); bans: %d (%d refused)\n",
                streamers, rate, busiest, percentile(kb, 50), percentile(kb, 95), kb.size(), percentile(roomKb, 50),
                percentile(roomKb, 95), percentile(userKb, 50), percentile(userKb, 95), percentile(requests, 50),
                percentile(requests, 100), static_cast<double>(weights.shared()) / 1024.0, renders - firstRoundRenders,
                programCores, serverCpu,
                inTime ? "yes" : "no", firstRound, gapMax, fake.gate().bansStarted(), fake.gate().refused());
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// The soak drives a shared browser as the program makes it, and counts what it holds
// open between probes: its page targets and browser contexts.
struct SoakBrowser {
  std::unique_ptr<browser::SharedBrowser> shared;
  // (page targets, browser contexts) open now; none when they could not be asked.
  [[nodiscard]] std::optional<std::pair<int, int>> openTargetsAndContexts() const {
    auto counts = shared->openCounts();
    if (!counts) return std::nullopt;
    return std::make_pair(counts->pages, counts->contexts);
  }
};

SoakBrowser makeSoakBrowser(scheduler::RequestBudget& budget) {
  browser::SharedBrowserOptions options;
  options.settings = [] { return browser::settingsFromConfig(*config::current()); };
  options.budget = &budget;
  options.maxProbes = static_cast<int>(config::current()->detector.browserProbeLimit());
  SoakBrowser out;
  out.shared = std::make_unique<browser::SharedBrowser>(std::move(options));
  out.shared->hold(true);
  return out;
}

void soak(int probes) {
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::FakeDouyin fake;
  fake.install();
  fake.liveRoom(roomIdOf(0), roomPage(0, 4, ""));
  const std::string roomLink = "https://live.douyin.com/" + roomIdOf(0);
  fake.userPage("/user/soak", nameOf(1), "");
  const std::string userLink = "https://www.douyin.com/user/soak";
  const config::DetectorSettings& d = config::current()->detector;
  scheduler::RequestBudget budget({.perSecond = d.pageRequestsPerSecond, .readsInFlight = static_cast<int>(d.readsInFlight)});
  SoakBrowser browser = makeSoakBrowser(budget);

  std::printf("soak: %d browser probes, a live room and a user page in turn, one after another, in one\n"
              "shared browser (wall: mean seconds per probe of each kind so far)\n", probes);
  std::printf("%7s %8s %9s %9s %16s %13s %6s %s\n", "probes", "no data", "room s", "user s", "browsers PSS MB",
              "self PSS MB", "procs", "targets/contexts open");
  TreeNow tree;
  long long selfPss = 0;
  double roomSeconds = 0, userSeconds = 0;
  int rooms = 0, users = 0;
  auto report = [&](int done, int failures) {
    tree = treeNow();
    selfPss = test::pssKb(::getpid());
    std::string open = "n/a";
    if (auto counts = browser.openTargetsAndContexts()) {
      open = std::to_string(counts->first) + "/" + std::to_string(counts->second);
    }
    std::printf("%7d %8d %9.2f %9.2f %16.0f %13.0f %6d %s\n", done, failures, rooms ? roomSeconds / rooms : 0.0,
                users ? userSeconds / users : 0.0, tree.pssKb / 1024.0, selfPss / 1024.0, tree.processes,
                open.c_str());
    std::fflush(stdout);
  };
  int failures = 0;
  long long startPss = 0;
  for (int i = 1; i <= probes; ++i) {
    const auto began = Clock::now();
    if (i % 2 == 1) {
      douyin::RoomProbeOptions options;
      options.shared = browser.shared.get();
      auto [room, anchor] = douyin::GetLiveRoomInfoByBrowser(roomLink, options);
      if (anchor.empty()) ++failures;
      roomSeconds += std::chrono::duration<double>(Clock::now() - began).count();
      ++rooms;
    } else {
      douyin::ProbeOptions options;
      options.shared = browser.shared.get();
      douyin::UserPageStatus status = douyin::CheckUserPageLiveStatus(userLink, options);
      if (status.noData || status.nickname.empty()) ++failures;
      userSeconds += std::chrono::duration<double>(Clock::now() - began).count();
      ++users;
    }
    if (i == 2) {
      report(i, failures);
      startPss = tree.pssKb + selfPss;
    } else if (i % 100 == 0 || i == probes) {
      report(i, failures);
    }
  }
  const long long endPss = tree.pssKb + selfPss;
  std::printf("PSS after the first two probes %.0f MB, after the last %.0f MB (%+.1f %%)\n", startPss / 1024.0,
              endPss / 1024.0, startPss > 0 ? 100.0 * static_cast<double>(endPss - startPss) / static_cast<double>(startPss) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  log::setEchoToStdout(false);
  log::toStandardError();
  // The log and Chromium's chatter; OMBRIX_BENCH_LOG=<file> keeps them for a look at why.
  const char* keep = std::getenv("OMBRIX_BENCH_LOG");
  std::freopen(keep != nullptr && *keep != '\0' ? keep : "/dev/null", "w", stderr);

  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "proxies") return ombrix::bench::proxiesScenario(args);
  if (!args.empty() && args[0] == "soak") {
    soak(args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 1000);
    return 0;
  }
  if (!args.empty() && args[0] == "feed") return bench::feedBench({args.begin() + 1, args.end()});
  BenchOptions bench;
  for (;;) {
    if (!args.empty() && args[0] == "--doors") {
      bench.doors = true;
      args.erase(args.begin());
    } else if (!args.empty() && (args[0] == "--remembered" || args[0] == "--heavy" || args[0] == "--own-rooms")) {
      (args[0] == "--remembered" ? bench.remembered : args[0] == "--heavy" ? bench.heavy : bench.ownRooms) = true;
      args.erase(args.begin());
    } else if (args.size() > 1 && args[0] == "--probes") {
      bench.browserProbes = std::max(1, std::atoi(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() > 1 && args[0] == "--cores") {
      bench.browserCores = std::max(0.0, std::atof(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() > 1 && args[0] == "--reads") {
      bench.reads = std::max(0, std::atoi(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() > 1 && args[0] == "--rate") {
      bench.rate = std::max(0.0, std::atof(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() > 1 && args[0] == "--interval") {
      bench.interval = std::max(1, std::atoi(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    } else {
      break;
    }
  }
  bench.cycles = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 3;
  std::vector<int> counts;
  for (std::size_t i = 1; i < args.size(); ++i) counts.push_back(std::max(1, std::atoi(args[i].c_str())));
  if (counts.empty()) counts = {1, 20, 50, 100};

  std::printf("watching N streamers of a local fake Douyin (half live-room links, half%s user pages%s%s), rooms\n"
              "not live but one that goes live %d time(s) and is recorded; real probe times, %lld s interval\n",
              bench.heavy ? " real-weight" : "", bench.remembered ? " with remembered rooms" : "",
              bench.ownRooms ? " with rooms at their 抖音号" : "", bench.cycles,
              static_cast<long long>(bench.interval));
  std::printf("(gap: seconds between two probes of one streamer; no data: cycles that read nothing; self CPU:\n"
              " this process less the sampler, the in-process fake servers included; tree CPU: every process\n"
              " below this one, the browser's and the recording's ffmpeg; cores: all CPU over the wall time;\n"
              " self RSS: this process's peak in MB; tree PSS: the peak of the processes below summed, MB;\n"
              " procs: their peak count; go-live: from the room going live to its ffmpeg starting, median\n"
              " and max; renders: user pages rendered, all and after the first round (whose length in s\n"
              " follows); CPU-s/render: the browser tree's CPU per render as the CPU budget measured it)\n");
  std::printf("%4s %6s %7s %8s %8s %8s %7s %9s %9s %6s %8s %9s %6s %8s %8s %7s %7s %7s %8s\n", "N", "cycles", "wall s",
              "gap med", "gap p95", "gap max", "no data", "self CPU", "tree CPU", "cores", "self RSS", "tree PSS",
              "procs", "live med", "live max", "renders", "later", "round 1", "CPU/rndr");
  if (bench.doors) {
    std::printf("--doors: the fake answers at web/enter and the profile endpoint, its live pages weigh 1 MB, it\n"
                " bans above 1.2 requests a second over 10 s; KB per check: the body bytes the fake sent about\n"
                " one streamer between two of its cycle ends; program CPU: this process less the sampler and the\n"
                " fake's server threads, plus the tree, over the wall time\n");
  }
  if (bench.browserProbes > 0) std::printf("browser_probes = %lld\n", static_cast<long long>(bench.browserProbes));
  if (bench.browserCores) std::printf("browser_cores = %.2f\n", *bench.browserCores);
  if (bench.rate) std::printf("page_requests_per_second = %.2f\n", *bench.rate);
  if (bench.reads) std::printf("reads_in_flight = %lld\n", static_cast<long long>(*bench.reads));
  for (int n : counts) benchOnce(n, bench);
  return 0;
}
