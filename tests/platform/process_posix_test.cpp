#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/process.h"
#include "platform/support/process_state.h"
#include "platform/support/test_child.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using test::readAll;
using test::readLine;
using test::spawnOk;

SpawnOptions shell(const std::string& script) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

// Linux's own: signals, process groups, descriptor numbers, nice values and reaping.

TEST(ChildProcess, ReportsTheSignalThatEndedTheChild) {
  ChildProcess child = spawnOk(shell("kill -TERM $$"));
  ExitStatus status = child.wait();
  EXPECT_FALSE(status.exitCode);
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_EQ(status.describe(), "signal 15");
}

TEST(ChildProcess, SpawnSaysWhyAProgramCannotRun) {
  test::TempDir dir;
  std::string notExecutable = dir.file("script.sh");
  test::writeText(notExecutable, "#!/bin/sh\nexit 0\n");
  ::chmod(notExecutable.c_str(), 0644);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing-program"), "No such file"},
      {notExecutable, "Permission denied"},
  };
  for (const auto& [program, reason] : cases) {
    SpawnOptions options;
    options.argv = {program};
    auto child = ChildProcess::spawn(options);
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_NE(child.error().message().find(reason), std::string::npos) << child.error().message();
  }
}

TEST(ChildProcess, DoesNotLeakDescriptorsOpenedWithoutCloseOnExec) {
  int leaky = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaky, 0);
  auto options = shell("test -e /proc/$$/fd/" + std::to_string(leaky) + " && echo leaked || echo clean");
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  EXPECT_EQ(readAll(child.takeStdout()), "clean\n");
  child.wait();
  ::close(leaky);
}

TEST(ChildProcess, KillEndsTheWholeProcessGroupIncludingGrandchildren) {
  // A grandchild that the child starts itself, as ffmpeg or a browser does: it stays in
  // the child's group, which the kill reaches as a whole.
  auto options = shell("sleep 1000 & echo $!; wait");
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  pid_t grandchild = std::stoi(readLine(out));
  EXPECT_EQ(::getpgid(grandchild), child.pid());
  EXPECT_TRUE(test::processRunning(grandchild));

  ExitStatus status = child.killAndWait();
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_TRUE(test::eventuallyGone(grandchild));
}

TEST(ChildProcess, RequestStopInterruptsAChildWithoutAnyPipe) {
  // The trap runs, so the child chose how to end: not killed.
  auto options = shell("trap 'echo finishing; kill $!; exit 7' INT; echo ready; sleep 1000 & wait");
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  ASSERT_EQ(readLine(out), "ready");
  child.requestStop();
  ExitStatus status = child.wait();
  EXPECT_EQ(status.exitCode, 7);
  EXPECT_FALSE(status.signal);
  EXPECT_EQ(readAll(out), "finishing\n");
  child.requestStop();  // after the reap: must not signal anything
}

TEST(ChildProcess, NicenessIsAddedToTheParentsPriority) {
  SpawnOptions options;
  options.argv = {"nice"};  // prints its own nice value
  options.stdoutTo = Output::kPipe;
  options.niceness = 7;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  const int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(readAll(out), std::to_string(std::min(own + 7, 19)) + "\n");
  EXPECT_TRUE(child.wait().success());
}

TEST(ChildProcess, DestructorReapsARunningChild) {
  pid_t pid;
  {
    ChildProcess child = spawnOk(test::testChild({"sleep", "1000"}));
    pid = child.pid();
  }
  // Reaped, not just killed: the pid is no child of ours any more.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace ombrix::platform
