/*
 * Reads CPU time through treeCpuSeconds for a sleeping process, a busy one, a parent whose child
 * does the work, and one that has ended. A marker file orders the steps: the busy child creates it
 * when its loop is done, and only then is the time read, so the thresholds do not race with the
 * work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/process_cpu.h"
#include "platform/support/test_child.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

// Whether `file` is there within a minute (the busy child says it is done by it).
bool appears(const std::string& file) {
  // The steady clock keeps the deadline unaffected by changes of the system time.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    if (std::filesystem::exists(file)) return true;
  }
  return false;
}

TEST(ProcessCpu, AProcessCountsItsOwnWorkAndNothingWhileItSleeps) {
  test::TempDir work;
  const std::string marker = work.file("busy-done");
  // Started before the worker, so it has been there for the whole busy loop when its time is read.
  ChildProcess sleeper = test::spawnOk(test::testChild({"sleep", "60"}));
  ChildProcess worker = test::spawnOk(test::testChild({"busy-then-mark", marker}));
  ASSERT_TRUE(appears(marker)) << "the busy loop did not end";

  std::optional<double> slept = treeCpuSeconds(sleeper.pid());
  // The worker must still be running after it wrote the marker, since an ended process has no
  // figure.
  std::optional<double> worked = treeCpuSeconds(worker.pid());
  ASSERT_TRUE(slept.has_value());
  ASSERT_TRUE(worked.has_value());
  EXPECT_LT(*slept, 0.05) << "a sleeping process uses next to nothing";
  EXPECT_GT(*worked, 0.1) << "the loop's own time";
  std::optional<double> again = treeCpuSeconds(worker.pid());
  ASSERT_TRUE(again.has_value());
  EXPECT_GE(*again, *worked) << "it never goes back";
}

TEST(ProcessCpu, AChildsWorkCountsForItsParent) {
  // The child of the test child does the work; only the parent's pid is asked about.
  test::TempDir work;
  const std::string marker = work.file("busy-done");
  SpawnOptions options;
  options.argv = {OMBRIX_SPAWNING_PARENT, test::testChildPath(), "busy-then-mark", marker};
  options.stdoutTo = Output::kPipe;
  ChildProcess parent = test::spawnOk(options);
  // The line holds the pid of the child that the parent started; std::stoi throws if there is no
  // number in it.
  ASSERT_GT(std::stoi(test::readLine(parent.takeStdout())), 0);
  ASSERT_TRUE(appears(marker)) << "the busy loop did not end";

  std::optional<double> used = treeCpuSeconds(parent.pid());
  ASSERT_TRUE(used.has_value());
  EXPECT_GT(*used, 0.1);
}

TEST(ProcessCpu, NoFigureForAProcessThatDoesNotRun) {
  ChildProcess child = test::spawnOk(test::testChild({"exit", "0"}));
  // Saved before the wait, so the query below asks about a process that has ended and been
  // collected.
  const int pid = child.pid();
  (void)child.wait();
  EXPECT_FALSE(treeCpuSeconds(pid).has_value());
}

}  // namespace
}  // namespace ombrix::platform
