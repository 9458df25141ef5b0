#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "platform/process_cpu.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

// Whether `file` is there within a minute (the busy child's parent says it is done by it).
bool appears(const std::string& file) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    if (std::filesystem::exists(file)) return true;
  }
  return false;
}

// Linux keeps the time of a child that ended with the parent that collected it; Windows
// keeps no such figure.
TEST(ProcessCpu, TheTreeKeepsTheTimeOfAChildThatEndedAndWasCollected) {
  test::TempDir work;
  const std::string marker = work.file("child-done");
  // A child burns CPU and ends; its parent collects it, says so and then sleeps.
  SpawnOptions options;
  options.argv = {"sh", "-c",
                  "sh -c 'i=0; while [ $i -lt 400000 ]; do i=$((i+1)); done'; : > '" + marker + "'; sleep 60"};
  auto parent = ChildProcess::spawn(options);
  ASSERT_TRUE(parent.ok()) << parent.error().message();
  ASSERT_TRUE(appears(marker)) << "the busy child did not end";

  std::optional<double> used = treeCpuSeconds(parent->pid());
  ASSERT_TRUE(used.has_value());
  // The sleeping parent itself used next to nothing: the figure is the ended child's.
  EXPECT_GT(*used, 0.1);
  std::optional<double> again = treeCpuSeconds(parent->pid());
  ASSERT_TRUE(again.has_value());
  EXPECT_GE(*again, *used) << "it never goes back";
  parent->killAndWait();
}

}  // namespace
}  // namespace ombrix::platform
