// Cost of one user-page probe of a local page: wall time, CPU time and memory of the
// browser processes. Prints figures; not a test.
//
//   browser_probe_bench [runs]   (default 3; each run takes about ten seconds)

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/log/logger.h"
#include "core/service/douyin/browser_probe.h"
#include "support/fake_douyin.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;

struct ProcSample {
  long long cpuTicks = 0;  // utime + stime
  long long hwmKb = 0;     // VmHWM: the process's own peak resident size
};

// Watches every descendant of this process (the browser and its helpers) from a thread
// of its own: per process the latest CPU time and peak RSS, and the peak of the summed
// RSS of all of them. Helpers that leave the tree (crashpad's handler re-parents itself)
// are not seen.
class TreeSampler {
 public:
  TreeSampler() : thread_([this] { run(); }) {}
  ~TreeSampler() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] double cpuSeconds() const {
    long long ticks = 0;
    for (const auto& [pid, s] : samples_) ticks += s.cpuTicks;
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  [[nodiscard]] long long peakSumRssKb() const { return peakSumRssKb_; }
  [[nodiscard]] long long sumHwmKb() const {
    long long kb = 0;
    for (const auto& [pid, s] : samples_) kb += s.hwmKb;
    return kb;
  }
  [[nodiscard]] long long peakSumPssKb() const { return peakSumPssKb_; }
  [[nodiscard]] std::size_t processCount() const { return samples_.size(); }

 private:
  void run() {
    const long pageKb = ::sysconf(_SC_PAGESIZE) / 1024;
    for (int round = 0; !stop_; ++round) {
      // PSS shares pages among the processes that map them, so its sum is the tree's
      // real footprint (RSS counts shared pages once per process); it is dearer to read.
      const bool withPss = round % 5 == 0;
      long long sumPss = 0;
      std::map<int, int> parent;
      std::map<int, std::string> stats;
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        char state;
        int ppid;
        fields >> state >> ppid;
        if (state == 'Z') continue;
        parent[std::stoi(name)] = ppid;
        stats[std::stoi(name)] = text.substr(close + 2);
      }
      const int self = ::getpid();
      long long sumRss = 0;
      for (const auto& [pid, ppid] : parent) {
        int p = ppid;
        for (int hops = 0; p > 1 && p != self && hops < 64; ++hops) {
          auto it = parent.find(p);
          p = it == parent.end() ? 0 : it->second;
        }
        if (p != self || pid == self) continue;
        // Fields after the name: state(3) ... utime(14) stime(15) ... rss(24).
        std::istringstream fields(stats[pid]);
        std::string field;
        long long utime = 0, stime = 0, rss = 0;
        for (int i = 3; i <= 24 && fields >> field; ++i) {
          if (i == 14) utime = std::stoll(field);
          if (i == 15) stime = std::stoll(field);
          if (i == 24) rss = std::stoll(field);
        }
        ProcSample& s = samples_[pid];
        s.cpuTicks = std::max(s.cpuTicks, utime + stime);
        sumRss += rss * pageKb;
        if (withPss) {
          std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
          for (std::string line; std::getline(rollup, line);) {
            if (line.rfind("Pss:", 0) == 0) sumPss += std::stoll(line.substr(4));
          }
        }
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
          if (line.rfind("VmHWM:", 0) == 0) s.hwmKb = std::max(s.hwmKb, std::stoll(line.substr(6)));
        }
      }
      peakSumRssKb_ = std::max(peakSumRssKb_, sumRss);
      peakSumPssKb_ = std::max(peakSumPssKb_, sumPss);
      std::this_thread::sleep_for(20ms);
    }
  }

  std::atomic<bool> stop_{false};
  std::map<int, ProcSample> samples_;
  long long peakSumRssKb_ = 0;
  long long peakSumPssKb_ = 0;
  std::thread thread_;  // last: starts after the members it uses
};

// CPU time of the calling thread: the probe's own share (DevTools client, parsing),
// without the sampler's.
double cpuOfThisThread() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  log::setEchoToStdout(false);
  test::FakeDouyin fake;
  fake.fixture("www.douyin.com", "/user/bench", "user_live.html");
  fake.install();
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/bench");

  std::printf("one user-page probe of a local page (real 35 s limit, 8 s settle)\n");
  std::printf("%-4s %8s %14s %16s %16s %16s %18s %6s %s\n", "run", "wall s", "browser CPU s",
              "peak sum PSS MB", "peak sum RSS MB", "sum of VmHWM MB", "probe thread CPU s",
              "procs", "result");
  for (int run = 1; run <= runs; ++run) {
    double selfBefore = cpuOfThisThread();
    TreeSampler sampler;
    auto start = std::chrono::steady_clock::now();
    douyin::UserPageStatus status = douyin::CheckUserPageLiveStatus(link);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sampler.stop();
    std::printf("%-4d %8.2f %14.2f %16.1f %16.1f %16.1f %18.3f %6zu %s\n", run, wall,
                sampler.cpuSeconds(), sampler.peakSumPssKb() / 1024.0,
                sampler.peakSumRssKb() / 1024.0, sampler.sumHwmKb() / 1024.0,
                cpuOfThisThread() - selfBefore, sampler.processCount(),
                status.live ? ("live " + status.roomId).c_str() : "not live");
  }
  return 0;
}
