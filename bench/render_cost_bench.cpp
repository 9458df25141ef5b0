// What one render of a user page of a real page's weight costs in the shared browser, as
// the detector renders it: with every resource loaded, and with what a read does not need
// (images, media, fonts, stylesheets) left out. Wall time and the CPU time of the whole
// browser tree per render, after one warm-up render that starts the browser. Not a test.
//
//   render_cost_bench [renders per mode]   (default 5)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/browser/headless_browser.h"
#include "core/browser/shared_browser.h"
#include "core/config/config.h"
#include "core/log/logger.h"
#include "core/service/douyin/read_plans.h"
#include "support/fake_douyin.h"
#include "support/heavy_user_page.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace {

using namespace ombrix;
using Clock = std::chrono::steady_clock;

// CPU time of the whole browser tree so far: each process's own and that of its children
// it has collected (a disposed context's renderer ends up in its parent's figure).
double treeCpuSeconds() {
  long long ticks = 0;
  for (const test::ProcessEntry& p : test::descendantsOf(::getpid(), test::listProcesses())) {
    std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // state is field 3; utime, stime, cutime, cstime are 14-17.
    for (int i = 3; i <= 17 && fields >> field; ++i) {
      if (i >= 14) ticks += std::atoll(field.c_str());
    }
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  bool read = false;
};

Figures renderOnce(browser::SharedBrowser& shared, const std::string& link, const browser::ReadPlan& plan) {
  const double cpuBefore = treeCpuSeconds();
  const auto start = Clock::now();
  Result<std::string> page = shared.render({}, link, plan);
  Figures f;
  f.wall = std::chrono::duration<double>(Clock::now() - start).count();
  // The disposed context's processes take a moment to end and be collected.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  f.cpu = treeCpuSeconds() - cpuBefore;
  f.read = page.ok() && page->find("抖音号") != std::string::npos;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> switches;  // --switch NAME[=VALUE] adds one, --switch -NAME drops one
  std::vector<int> modes{0, 1, 2};
  bool light = false;  // --light: a near-empty user page, for the cost of a render itself
  while (!args.empty() && args[0] == "--light") {
    light = true;
    args.erase(args.begin());
  }
  while (args.size() > 1 && (args[0] == "--switch" || args[0] == "--modes")) {
    if (args[0] == "--switch") {
      switches.push_back(args[1]);
    } else {
      modes.clear();
      for (char c : args[1]) modes.push_back(c - '0');
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  const int renders = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 5;
  log::setEchoToStdout(false);
  test::TempDir work;
  test::ScopedWorkingDir cwd(work.path());
  test::FakeDouyin fake;
  test::HeavyUserPage shape{.nickname = "重页面", .douyinId = "heavy01"};
  if (light) shape = {.nickname = "重页面", .douyinId = "heavy01", .apiRequests = 0, .images = 0, .feedItems = 0, .scriptBytes = 0};
  fake.page("www.douyin.com", "/user/heavy", test::heavyUserPage(shape));
  fake.install();
  const std::string link = test::FakeDouyin::url("www.douyin.com", "/user/heavy");

  browser::SharedBrowserOptions options;
  options.settings = [switches] {
    browser::BrowserSettings settings = browser::settingsFromConfig(*config::current());
    for (const std::string& s : switches) {
      if (s.starts_with("-")) {
        settings.switches.remove(s.substr(1));
      } else {
        auto eq = s.find('=');
        settings.switches.set(s.substr(0, eq), eq == std::string::npos ? "" : s.substr(eq + 1));
      }
    }
    return settings;
  };
  options.maxProbes = 1;
  browser::SharedBrowser shared(std::move(options));
  shared.hold(true);

  std::printf("user page of a real page's weight (1.5 MB script, 12,000-item feed, 60 images), shared browser,\n"
              "%d renders per mode after a warm-up; CPU: the whole browser tree during the render\n", renders);
  std::printf("%-34s %10s %10s %10s %10s %6s\n", "mode", "wall mean", "wall max", "CPU mean", "CPU max", "read");
  const douyin::ProbeTimings timings;
  for (int mode : modes) {
    const bool everything = mode == 0;
    browser::ReadPlan plan = douyin::userPageReadPlan(timings);
    if (everything) plan.skippedTypes.clear();
    if (mode == 2) plan.readyScript.clear();
    (void)renderOnce(shared, link, plan);  // the browser's start is not the render's
    std::vector<Figures> all;
    for (int i = 0; i < renders; ++i) all.push_back(renderOnce(shared, link, plan));
    double wall = 0, cpu = 0, wallMax = 0, cpuMax = 0;
    int read = 0;
    for (const Figures& f : all) {
      wall += f.wall;
      cpu += f.cpu;
      wallMax = std::max(wallMax, f.wall);
      cpuMax = std::max(cpuMax, f.cpu);
      read += f.read ? 1 : 0;
    }
    std::printf("%-34s %9.2fs %9.2fs %9.2fs %9.2fs %3d/%d\n",
                mode == 0 ? "everything loaded (before)" : mode == 1 ? "images/media/fonts/styles skipped" : "skipped, no polling", wall / renders,
                wallMax, cpu / renders, cpuMax, read, renders);
    std::fflush(stdout);
  }
  return 0;
}
