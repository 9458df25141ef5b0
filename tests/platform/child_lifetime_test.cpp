// A child never outlives the program that started it, however the program ends, and it
// does not end with the thread that happened to start it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/process_tree.h"
#include "platform/support/process_state.h"
#include "platform/support/test_child.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChildLifetime, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<ChildProcess> child;
  std::thread starter([&] {
    auto started = ChildProcess::spawn(test::testChild({"sleep", "1000"}));
    if (started.ok()) child.emplace(std::move(started).value());
  });
  starter.join();
  ASSERT_TRUE(child);
  // A parent-death signal tied to the starting thread would have ended it by now.
  EXPECT_FALSE(child->waitForExit(500ms));
  EXPECT_TRUE(test::endedByKill(child->killAndWait()));
}

TEST(ChildLifetime, AChildEndsWhenTheProgramThatStartedItIsKilled) {
  // The program starts the child from a thread that ends at once, then waits.
  SpawnOptions options;
  options.argv = {OMBRIX_SPAWNING_PARENT, test::testChildPath(), "sleep", "1000"};
  options.stdoutTo = Output::kPipe;
  auto parent = ChildProcess::spawn(options);
  ASSERT_TRUE(parent.ok()) << parent.error().message();
  const std::string line = test::readLine(parent->takeStdout());
  const int child = std::atoi(line.c_str());
  ASSERT_GT(child, 0) << "no pid: " << line;
  ASSERT_TRUE(test::processRunning(child));

  // The program alone, not its tree: no handler, no clean-up, as a crash would end it.
  killProcesses({parent->pid()});
  EXPECT_TRUE(test::endedByKill(parent->wait()));

  EXPECT_TRUE(test::eventuallyGone(child)) << "the child was orphaned";
}

}  // namespace
}  // namespace ombrix::platform
