#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/pipe.h"

namespace ombrix::platform {

// Where a child's standard output or standard error goes.
enum class Output {
  kInherit,  // the parent's own stream
  kNull,     // discarded
  kPipe,     // a pipe whose read end the parent takes (takeStdout / takeStderr)
};

// A pipe placed at a given descriptor number of the child, besides 0, 1 and 2. On
// Windows the number is a C runtime descriptor (3 to 63), handed over the way the C
// runtime passes descriptors to its children: programs built on it (Chrome among them)
// find the pipe there.
struct ExtraPipe {
  enum class Direction { kChildReads, kChildWrites };
  int childFd = 3;
  Direction direction = Direction::kChildReads;
};

struct SpawnOptions {
  // argv[0] is the program: a path, or a bare name looked up on the search path (on
  // Windows ".exe" is added when it has no extension, and batch files are refused).
  // No shell is involved; arguments reach the program as they are.
  std::vector<std::string> argv;
  Output stdoutTo = Output::kInherit;
  Output stderrTo = Output::kInherit;
  // Standard input is empty (/dev/null), or with this a pipe whose write end the parent
  // takes (takeStdin): how ffmpeg is asked to finish ("q").
  bool stdinPipe = false;
  std::vector<ExtraPipe> extraPipes;
  // Added to the child's nice value (0: the parent's priority), for work that must not
  // compete with recordings. Windows has priority classes instead: 1 to 14 is below
  // normal, 15 and more idle.
  int niceness = 0;
};

// How a child ended.
struct ExitStatus {
  std::optional<int> exitCode;  // set when it exited
  std::optional<int> signal;    // set when a signal ended it (never on Windows)

  [[nodiscard]] bool success() const { return exitCode == 0; }
  // "exit code 3" or "signal 9".
  [[nodiscard]] std::string describe() const;
};

// A running child process, owned: the child and every process it starts form a process
// group of their own, so kill() ends the whole tree. Standard input is empty (/dev/null)
// unless a pipe is asked for. The destructor kills and reaps a child that is still
// running, so no child outlives its handle as a zombie. Nothing here installs a SIGCHLD
// handler.
//
// A child never outlives this program, however it ends (SIGKILL included): Linux sends
// it SIGKILL when the program dies (a parent-death signal set before exec); Windows
// puts it in a job object that kills its processes when the program's handle closes.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts the program. An error when it cannot be started (not found, not executable,
  // exec failed): the failure is reported by the child through a close-on-exec pipe,
  // so spawn() never waits for a program that never came up.
  [[nodiscard]] static Result<ChildProcess> spawn(const SpawnOptions& options);

  [[nodiscard]] int pid() const;

  // Ends of the pipes asked for; each can be taken once (an empty end after).
  [[nodiscard]] PipeEnd takeStdin();  // the write end
  [[nodiscard]] PipeEnd takeStdout();
  [[nodiscard]] PipeEnd takeStderr();
  // The parent's end of options.extraPipes[index]: the write end for kChildReads, the
  // read end for kChildWrites.
  [[nodiscard]] PipeEnd takeExtraPipe(std::size_t index);

  // SIGKILL to the whole process group (on Windows: the child's job object is
  // terminated, its whole tree with it, and the exit code reads 1). Safe from any thread,
  // also while another thread waits; does nothing once the child has been reaped.
  void kill();

  // Asks the child itself (not its group) to finish: SIGINT, which ffmpeg takes as
  // "write the end of your output and exit". Windows has no such signal for a windowless
  // child: "q" is written to its standard input pipe, which ffmpeg takes the same way,
  // when one was asked for and not taken; otherwise nothing happens. Unlike kill() the
  // child may take its time or ignore it. Safe from any thread; does nothing once the
  // child has been reaped.
  void requestStop();

  // Blocks until the child has exited and reaps it.
  ExitStatus wait();
  // Like wait(), for at most `timeout`; nullopt when it is still running then.
  [[nodiscard]] std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);

  // Waits up to `timeout` for the child to exit without reaping it, so that kill() can
  // still reach what is left of its group afterwards. True when it has exited.
  [[nodiscard]] bool waitForExit(std::chrono::milliseconds timeout);

  // Kills the group, then reaps: the end of every path that owns a process tree.
  ExitStatus killAndWait();

  // The status once reaped.
  [[nodiscard]] std::optional<ExitStatus> exitStatus() const;

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ombrix::platform
