// Cost of one user-page probe of a local page: wall time, CPU time and memory of the
// browser processes. Prints figures; not a test.
//
//   browser_probe_bench [runs]   (default 3; each run takes about ten seconds)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/log/logger.h"
#include "core/service/douyin/browser_probe.h"
#include "support/fake_douyin.h"
#include "support/process_tree.h"

namespace {

using namespace std::chrono_literals;
using namespace ombrix;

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
    // PSS every fifth round: it is dearer to read than the rest.
    test::TreeSampler sampler({.interval = 20ms, .pssEvery = 5});
    auto start = std::chrono::steady_clock::now();
    douyin::UserPageStatus status = douyin::CheckUserPageLiveStatus(link);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sampler.stop();
    std::printf("%-4d %8.2f %14.2f %16.1f %16.1f %16.1f %18.3f %6zu %s\n", run, wall,
                sampler.cpuSeconds(), sampler.peakSumPssKb() / 1024.0,
                sampler.peakSumRssKb() / 1024.0, sampler.sumHwmKb() / 1024.0,
                cpuOfThisThread() - selfBefore, sampler.processesSeen(),
                status.live ? ("live " + status.roomId).c_str() : "not live");
  }
  return 0;
}
