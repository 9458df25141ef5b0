// Killing a browser reaches its helpers that left its process group, as retiring a hung
// browser does; a stand-in program plays the browser that started such a helper.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/browser/browser_process.h"
#include "platform/process_tree.h"
#include "support/temp_dir.h"

namespace ombrix::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Running, not a zombie waiting for whoever adopted it to reap it.
bool running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(BrowserProcess, KillReachesTheHelpersThatLeftTheGroup) {
  test::TempDir dir;
  // A helper in a session (and so a group) of its own, as some browser helpers are; the
  // browser itself stays up, ignoring its switches.
  const std::string program = dir.file("browser.sh");
  test::writeText(program, "#!/bin/sh\nsetsid sleep 300 &\nexec sleep 300\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  auto browser = BrowserProcess::launch(program, SwitchSet{});
  ASSERT_TRUE(browser.ok()) << browser.error().message();

  std::vector<int> outside;
  for (auto until = Clock::now() + 10s; outside.empty() && Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    outside = platform::descendantsOutsideGroup(browser.value()->pid());
  }
  ASSERT_EQ(outside.size(), 1u);
  const int helper = outside.front();

  browser.value()->kill();
  const int leader = browser.value()->pid();
  auto until = Clock::now() + 10s;
  while ((running(helper) || running(leader)) && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(running(leader));
  EXPECT_FALSE(running(helper)) << "the helper outlived the browser's kill";
}

}  // namespace
}  // namespace ombrix::browser
