#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

ChildProcess spawnOk(SpawnOptions options) {
  auto child = ChildProcess::spawn(options);
  if (!child.ok()) ADD_FAILURE() << child.error().message();
  return std::move(child).value();
}

SpawnOptions shell(const std::string& script) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

std::string readAll(const PipeEnd& end) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = end.readSome(buf, sizeof buf);
    if (!n.ok() || n.value() == 0) return out;
    out.append(buf, n.value());
  }
}

// One line from the pipe, without its line feed; whatever came before the end otherwise.
std::string readLine(const PipeEnd& end) {
  std::string line;
  char c;
  while (end.readSome(&c, 1).value() == 1 && c != '\n') line += c;
  return line;
}

// A process that is gone or only a zombie: the state letter of /proc/<pid>/stat.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// Generous safety net only: killed processes vanish in milliseconds.
bool waitUntilGone(pid_t pid) {
  for (int i = 0; i < 1000 && !processGone(pid); ++i) std::this_thread::sleep_for(10ms);
  return processGone(pid);
}

struct ExitCase {
  const char* script;
  std::optional<int> code;
  std::optional<int> signal;
};

TEST(ChildProcess, ReportsHowTheChildEnded) {
  const ExitCase cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"kill -TERM $$", std::nullopt, SIGTERM},
  };
  for (const auto& c : cases) {
    ChildProcess child = spawnOk(shell(c.script));
    ExitStatus status = child.wait();
    EXPECT_EQ(status.exitCode, c.code) << c.script;
    EXPECT_EQ(status.signal, c.signal) << c.script;
    EXPECT_EQ(child.exitStatus()->exitCode, c.code);
  }
}

TEST(ChildProcess, SpawnReportsAProgramThatCannotRun) {
  test::TempDir dir;
  std::string notExecutable = dir.file("script.sh");
  test::writeText(notExecutable, "#!/bin/sh\nexit 0\n");
  ::chmod(notExecutable.c_str(), 0644);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing-program"), "No such file"},
      {notExecutable, "Permission denied"},
      {"ombrix-no-such-program", "not found on the search path"},
  };
  for (const auto& [program, reason] : cases) {
    SpawnOptions options;
    options.argv = {program};
    auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(options);
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_NE(child.error().message().find(reason), std::string::npos) << child.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
}

TEST(ChildProcess, PipesOutputAndGivesAnEmptyStandardInput) {
  auto options = shell("cat; echo out; echo err >&2; echo argument: \"$0\"");
  options.argv.push_back("two words; $(not run)");
  options.stdoutTo = Output::kPipe;
  options.stderrTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  PipeEnd err = child.takeStderr();
  EXPECT_EQ(readAll(out), "out\nargument: two words; $(not run)\n");
  EXPECT_EQ(readAll(err), "err\n");
  EXPECT_TRUE(child.wait().success());
}

TEST(ChildProcess, DiscardsOutputSentToNull) {
  auto options = shell("echo lost; echo lost >&2; exit 4");
  options.stdoutTo = Output::kNull;
  options.stderrTo = Output::kNull;
  ChildProcess child = spawnOk(options);
  EXPECT_EQ(child.wait().exitCode, 4);
}

TEST(ChildProcess, PlacesExtraPipesAtTheGivenDescriptors) {
  using Direction = ExtraPipe::Direction;
  // Both orders: a pipe the parent made may already sit at the number the other needs.
  const std::pair<int, int> layouts[] = {{3, 4}, {4, 3}, {7, 5}};
  for (auto [in, out] : layouts) {
    std::string script = "read line <&" + std::to_string(in) + "; echo \"got:$line\" >&" +
                         std::to_string(out);
    auto options = shell(script);
    options.extraPipes = {{in, Direction::kChildReads}, {out, Direction::kChildWrites}};
    ChildProcess child = spawnOk(options);
    PipeEnd toChild = child.takeExtraPipe(0);
    PipeEnd fromChild = child.takeExtraPipe(1);
    ASSERT_FALSE(toChild.writeAll("hello\n").has_value());
    toChild.close();
    EXPECT_EQ(readAll(fromChild), "got:hello\n") << in << "," << out;
    EXPECT_TRUE(child.wait().success());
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
  auto options = shell("sleep 1000 & echo $!; wait");
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  std::string line = readLine(out);
  pid_t grandchild = std::stoi(line);
  EXPECT_EQ(::getpgid(grandchild), child.pid());
  EXPECT_FALSE(processGone(grandchild));

  ExitStatus status = child.killAndWait();
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_TRUE(waitUntilGone(grandchild));
}

TEST(ChildProcess, WaitForTimesOutAndKillFromAnotherThreadEndsAWait) {
  ChildProcess child = spawnOk(shell("sleep 1000"));
  EXPECT_FALSE(child.waitFor(50ms).has_value());
  std::thread killer([&] {
    std::this_thread::sleep_for(20ms);
    child.kill();
  });
  EXPECT_EQ(child.wait().signal, SIGKILL);
  killer.join();
  child.kill();  // after the reap: must not signal anything
  EXPECT_EQ(child.waitFor(0ms)->signal, SIGKILL);
}

TEST(ChildProcess, RequestStopLetsTheChildFinishInItsOwnWay) {
  // The trap runs, so the child chose how to end: not killed.
  auto options = shell("trap 'echo finishing; kill $!; exit 7' INT; echo ready; sleep 1000 & wait");
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd out = child.takeStdout();
  std::string line = readLine(out);
  ASSERT_EQ(line, "ready");
  child.requestStop();
  ExitStatus status = child.wait();
  EXPECT_EQ(status.exitCode, 7);
  EXPECT_FALSE(status.signal);
  EXPECT_EQ(readAll(out), "finishing\n");
  child.requestStop();  // after the reap: must not signal anything
}

TEST(ChildProcess, AStandardInputPipeCarriesWhatTheParentWrites) {
  SpawnOptions options;
  options.argv = {"cat"};
  options.stdinPipe = true;
  options.stdoutTo = Output::kPipe;
  ChildProcess child = spawnOk(options);
  PipeEnd in = child.takeStdin();
  PipeEnd out = child.takeStdout();
  EXPECT_FALSE(in.writeAll("q\n").has_value());
  in.close();
  EXPECT_EQ(readAll(out), "q\n");
  EXPECT_TRUE(child.wait().success());
  EXPECT_FALSE(child.takeStdin().isOpen());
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

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
  pid_t pid;
  {
    ChildProcess child = spawnOk(shell("sleep 1000"));
    pid = child.pid();
  }
  // Reaped, not just killed: the pid is no child of ours any more.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(processGone(pid));
}

}  // namespace
}  // namespace ombrix::platform
