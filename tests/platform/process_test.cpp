/*
 * Covers what ChildProcess does on Linux and Windows alike, with a helper program whose arguments
 * tell it what to do, such as sleep, cat or exit. Most tests take one path: build SpawnOptions,
 * spawn, take the pipe ends, talk through them, then wait or kill and look at the ExitStatus. An
 * input pipe is closed before the output is read to its end, so that the child can see the end of
 * its input. Children are ended by kill, by requestStop and by the destructor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/support/process_state.h"
#include "platform/support/scoped_environment.h"
#include "platform/support/test_child.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;
using test::readAll;
using test::readLine;
using test::readLines;
using test::spawnOk;
using test::testChild;

using Lines = std::vector<std::string>;

TEST(ChildProcess, ReportsTheExitCode) {
  // 255 is the highest code that a Linux wait status can carry, as it keeps only eight bits.
  for (int code : {0, 3, 255}) {
    ChildProcess child = spawnOk(testChild({"exit", std::to_string(code)}));
    ExitStatus status = child.wait();
    EXPECT_EQ(status.exitCode, code);
    EXPECT_FALSE(status.signal);
    EXPECT_EQ(status.success(), code == 0);
    // The status stays available from the object after wait has returned it.
    EXPECT_EQ(child.exitStatus()->exitCode, code);
  }
}

TEST(ChildProcess, SpawnReportsAProgramThatIsNotThere) {
  test::TempDir dir;
  // The first program is a path, which the message must repeat; the second is a bare name, so the
  // search path is tried and the message says that instead.
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing-program"), dir.file("missing-program")},
      {"ombrix-no-such-program", "not found on the search path"},
  };
  for (const auto& [program, said] : cases) {
    SpawnOptions options;
    options.argv = {program};
    auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(options);
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_NE(child.error().message().find(said), std::string::npos) << child.error().message();
    // A generous bound that tells a prompt error from a spawn that stalls before it reports.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
}

TEST(ChildProcess, ABareNameIsLookedUpOnTheSearchPath) {
  // Windows adds ".exe" to the bare name as it looks.
  const std::filesystem::path program(test::testChildPath());
  // Replaces the whole search path with the test program's own folder, so no other program of that
  // name can be picked up.
  test::ScopedEnvironment path("PATH", program.parent_path().string());
  SpawnOptions options;
  options.argv = {program.filename().string(), "exit", "5"};
  ChildProcess child = spawnOk(options);
  EXPECT_EQ(child.wait().exitCode, 5);
}

TEST(ChildProcess, PipesOutputAndGivesAnEmptyStandardInput) {
  // The argument would run something if a shell (sh or cmd.exe) read the command.
  auto options = testChild({"cat", "print-stdout", "out", "print-stderr", "err", "echo-args",
                            "two words; $(not run) & echo %PATH% | more"});
  options.stdoutTo = Output::kPipe;
  options.stderrTo = Output::kPipe;
  // No input pipe was asked for, so cat must meet the end of its input at once; otherwise the
  // child would wait there and the reads below would not end.
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  PipeEnd err = child.takeStderr();
  // Reading one pipe to its end before the other works because the child writes so little to
  // stderr. More than a pipe can hold would block the child, and this read with it.
  EXPECT_EQ(readLines(out), (Lines{"out", "two words; $(not run) & echo %PATH% | more"}));
  EXPECT_EQ(readLines(err), Lines{"err"});
  EXPECT_TRUE(child.wait().success());
  EXPECT_FALSE(child.takeStdout().isOpen()) << "taken once";
}

TEST(ChildProcess, DiscardsOutputSentToNull) {
  auto options = testChild({"print-stdout", "lost", "print-stderr", "lost", "exit", "4"});
  options.stdoutTo = Output::kNull;
  options.stderrTo = Output::kNull;
  ChildProcess child = spawnOk(options);
  // The code comes from the last command, so the child got past both discarded writes.
  EXPECT_EQ(child.wait().exitCode, 4);
}

TEST(ChildProcess, PlacesExtraPipesAtTheGivenDescriptors) {
  using Direction = ExtraPipe::Direction;
  // Both orders: a pipe the parent made may already sit at the number the other needs.
  const std::pair<int, int> layouts[] = {{3, 4}, {4, 3}, {7, 5}};
  for (auto [in, out] : layouts) {
    auto options = testChild({"relay", std::to_string(in), std::to_string(out)});
    options.extraPipes = {{in, Direction::kChildReads}, {out, Direction::kChildWrites}};
    ChildProcess child = spawnOk(options);
    // The index is the position in extraPipes, not the descriptor number: in the layout {7, 5},
    // index 0 is the pipe that the child reads at 7.
    PipeEnd toChild = child.takeExtraPipe(0);
    PipeEnd fromChild = child.takeExtraPipe(1);
    ASSERT_FALSE(toChild.writeAll("hello\n").has_value());
    toChild.close();
    EXPECT_EQ(readAll(fromChild), "got:hello\n") << in << "," << out;
    EXPECT_TRUE(child.wait().success());
  }
}

TEST(ChildProcess, KillEndsTheChildAndWhatItStarted) {
  auto options = testChild({"spawn-child-and-sleep"});
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  const int grandchild = std::stoi(readLine(out));
  EXPECT_TRUE(test::processRunning(grandchild));

  EXPECT_TRUE(test::endedByKill(child.killAndWait()));
  // Polled rather than checked once: killAndWait waits for the child itself, and the grandchild
  // may take a moment longer to go.
  EXPECT_TRUE(test::eventuallyGone(grandchild));
}

TEST(ChildProcess, KillReachesOnlyItsOwnChild) {
  ChildProcess killed = spawnOk(testChild({"sleep", "1000"}));
  ChildProcess other = spawnOk(testChild({"sleep", "1000"}));
  EXPECT_TRUE(test::endedByKill(killed.killAndWait()));
  // Catches a kill that goes by something both children share, such as a common process group.
  EXPECT_TRUE(test::processRunning(other.pid()));
  EXPECT_FALSE(other.exitStatus().has_value());
}

TEST(ChildProcess, WaitForTimesOutAndKillFromAnotherThreadEndsAWait) {
  ChildProcess child = spawnOk(testChild({"sleep", "1000"}));
  // A timeout gives nullopt and leaves the child running and uncollected, so the wait further down
  // still gets its status.
  EXPECT_FALSE(child.waitFor(50ms).has_value());
  EXPECT_FALSE(child.exitStatus().has_value());
  std::thread killer([&] {
    // The pause makes it likely that the main thread already blocks in wait when the kill comes;
    // the result must be the same in either order.
    std::this_thread::sleep_for(20ms);
    child.kill();
  });
  EXPECT_TRUE(test::endedByKill(child.wait()));
  // Must come before killer goes out of scope, as destroying a joinable std::thread ends the
  // program.
  killer.join();
  child.kill();  // after the reap: must not reach anything
  // With a zero timeout there is no time to wait, so the answer has to be the status already
  // collected.
  auto status = child.waitFor(0ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(test::endedByKill(*status));
}

TEST(ChildProcess, RequestStopLetsTheChildFinishInItsOwnWay) {
  // As ffmpeg is started: with a standard input pipe, through which Windows asks.
  auto options = testChild({"wait-for-q"});
  options.stdinPipe = true;
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  // Holds the request back until the child has announced that it is up.
  ASSERT_EQ(readLine(out), "ready");
  child.requestStop();
  ExitStatus status = child.wait();
  EXPECT_EQ(status.exitCode, 0) << "it finished by itself: " << status.describe();
  // What the child wrote before it ended stays in the pipe, so it can still be read after the
  // wait.
  EXPECT_EQ(readLines(out), Lines{"finishing"});
  child.requestStop();  // after the reap: must not reach anything
}

TEST(ChildProcess, AStandardInputPipeCarriesWhatTheParentWrites) {
  auto options = testChild({"cat"});
  options.stdinPipe = true;
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd in = child.takeStdin();
  PipeEnd out = child.takeStdout();
  EXPECT_FALSE(in.writeAll("q\n直播\n").has_value());
  // cat goes on until its input ends, which happens only once the write end is closed; without
  // this the read below would wait for ever.
  in.close();
  EXPECT_EQ(readLines(out), (Lines{"q", "直播"}));
  EXPECT_TRUE(child.wait().success());
  EXPECT_FALSE(child.takeStdin().isOpen());
}

TEST(ChildProcess, DestructorEndsARunningChild) {
  // Kept outside the block, because the child object is gone when the last check runs.
  int pid;
  {
    ChildProcess child = spawnOk(testChild({"sleep", "1000"}));
    pid = child.pid();
    // Shows that the process was there, so its absence after the block is the destructor's doing.
    ASSERT_TRUE(test::processRunning(pid));
  }
  // Gone when the destructor returns, not only killed.
  EXPECT_FALSE(test::processRunning(pid));
}

}  // namespace
}  // namespace ombrix::platform
