#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/process_tree.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

// Running, not a zombie waiting for whoever adopted it to reap it.
bool running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(ProcessTree, AHelperThatLeftTheGroupIsFoundAndEndedAfterTheGroupKill) {
  // The child starts a helper in a session (and so a group) of its own, as some browser
  // helpers do, and one that stays in its group.
  SpawnOptions options;
  options.argv = {"sh", "-c", "setsid sleep 300 & sleep 300 & wait"};
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message();

  std::vector<int> outside;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       outside.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    outside = descendantsOutsideGroup(child->pid());
  }
  ASSERT_EQ(outside.size(), 1u) << "only the helper outside the group";
  int helper = outside.front();

  child->killAndWait();
  EXPECT_TRUE(running(helper)) << "the group kill alone reaches it";
  killProcesses(outside);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (running(helper) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(running(helper));
}

}  // namespace
}  // namespace ombrix::platform
