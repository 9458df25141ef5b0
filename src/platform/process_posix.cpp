#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fork_thread_posix.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace ombrix::platform {

namespace {

Error errnoError(const std::string& what, int err) {
  return Error(what + ": " + std::strerror(err));
}

// What the child reports through the status pipe when it could not become the program.
struct ChildFailure {
  int stage;  // 0: preparing descriptors, 1: exec
  int err;
};

// Between fork and exec only async-signal-safe calls are allowed: no allocation, no
// locks. Everything is prepared by the parent beforehand.
struct ChildPlan {
  const char* program;
  char* const* argv;
  // (source, target) descriptor pairs, in the parent's numbering.
  int sources[16];
  int targets[16];
  int count;
  int maxTarget;
  int statusFd;
  pid_t parent;  // this process, as getppid() shows it to the child while it lives
  int niceness;
};

[[noreturn]] void runChild(ChildPlan plan) {
  auto fail = [&](int stage) {
    ChildFailure failure{stage, errno};
    ssize_t ignored = ::write(plan.statusFd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  };
  ::setpgid(0, 0);
  // Dies with this program, however it ends. A program that died before this line is
  // not noticed by the signal: the child then has a new parent, and stops here.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != plan.parent) ::_exit(127);
  if (plan.niceness != 0) ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + plan.niceness);
  // Ignored signals and the blocked mask survive exec; the program gets clean ones.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Move every source above the highest target first, so that placing one descriptor
  // never overwrites a source still to be placed (a pipe may sit at fd 3 or 4 already).
  int moved[16];
  int above = plan.maxTarget + 1;
  for (int i = 0; i < plan.count; ++i) {
    moved[i] = ::fcntl(plan.sources[i], F_DUPFD_CLOEXEC, above);
    if (moved[i] < 0) fail(0);
  }
  int statusFd = ::fcntl(plan.statusFd, F_DUPFD_CLOEXEC, above);
  if (statusFd < 0) fail(0);
  plan.statusFd = statusFd;
  for (int i = 0; i < plan.count; ++i) {
    // dup2 clears close-on-exec on the target, which is what keeps it open in the program.
    if (::dup2(moved[i], plan.targets[i]) < 0) fail(0);
  }
  // Descriptors that other code in this process opened without close-on-exec must not
  // leak into the program either.
  ::syscall(SYS_close_range, plan.maxTarget + 1, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */);
  ::execve(plan.program, plan.argv, environ);
  fail(1);
  ::_exit(127);
}

void runChildFrom(const void* plan) { runChild(*static_cast<const ChildPlan*>(plan)); }

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has exited; -1 where the kernel has none
  PipeEnd stdinEnd;
  PipeEnd stdoutEnd;
  PipeEnd stderrEnd;
  std::vector<PipeEnd> extraEnds;

  mutable std::mutex mutex;
  bool reaped = false;
  ExitStatus status;

  ~State() {
    if (pidfd >= 0) ::close(pidfd);
  }

  // Reaps the child, which the caller knows to have exited.
  void reap() {
    std::lock_guard lock(mutex);
    if (reaped) return;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    reaped = true;
    if (r == pid && WIFEXITED(raw)) status.exitCode = WEXITSTATUS(raw);
    if (r == pid && WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  }

  // Whether the child has exited, without reaping it. While it is an unreaped zombie
  // its pid, and so its process group's id, cannot be reused, which is what makes
  // kill() safe until reap().
  bool exited(bool block) {
    for (;;) {
      siginfo_t info{};
      int r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                       WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
      if (r == 0) return info.si_pid == pid;
      if (errno == EINTR) continue;
      return true;  // ECHILD: nothing left to wait for
    }
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (state_) killAndWait();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (state_) killAndWait();
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return Error("start: no program given");
  const std::string& name = options.argv[0];
  std::optional<std::string> program = findOnSearchPath(name);
  if (!program) {
    if (name.find('/') == std::string::npos) {
      return Error("start " + name + ": not found on the search path");
    }
    program = name;  // let exec report why it cannot run
  }
  if (options.extraPipes.size() > 12) return Error("start " + name + ": too many pipes");

  auto devNull = PipeEnd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull.isOpen()) return errnoError("open /dev/null", errno);

  auto state = std::make_unique<State>();
  std::vector<PipeEnd> childEnds;  // closed in the parent once the child has them
  ChildPlan plan{};
  plan.program = program->c_str();
  auto place = [&](int source, int target) {
    plan.sources[plan.count] = source;
    plan.targets[plan.count] = target;
    plan.maxTarget = std::max(plan.maxTarget, target);
    ++plan.count;
  };
  if (options.stdinPipe) {
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    place(pipe->readEnd.fd(), 0);
    state->stdinEnd = std::move(pipe->writeEnd);
    childEnds.push_back(std::move(pipe->readEnd));
  } else {
    place(devNull.fd(), 0);
  }

  auto output = [&](Output mode, int target, PipeEnd& parentEnd) -> Status {
    if (mode == Output::kNull) place(devNull.fd(), target);
    if (mode != Output::kPipe) return std::nullopt;
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    place(pipe->writeEnd.fd(), target);
    parentEnd = std::move(pipe->readEnd);
    childEnds.push_back(std::move(pipe->writeEnd));
    return std::nullopt;
  };
  if (auto e = output(options.stdoutTo, 1, state->stdoutEnd)) return *e;
  if (auto e = output(options.stderrTo, 2, state->stderrEnd)) return *e;
  for (const ExtraPipe& extra : options.extraPipes) {
    if (extra.childFd < 3) return Error("start " + name + ": extra pipes go above fd 2");
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    bool childReads = extra.direction == ExtraPipe::Direction::kChildReads;
    PipeEnd& childEnd = childReads ? pipe->readEnd : pipe->writeEnd;
    PipeEnd& parentEnd = childReads ? pipe->writeEnd : pipe->readEnd;
    place(childEnd.fd(), extra.childFd);
    childEnds.push_back(std::move(childEnd));
    state->extraEnds.push_back(std::move(parentEnd));
  }

  auto status = makePipe();
  if (!status.ok()) return status.error();
  plan.statusFd = status->writeEnd.fd();

  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  plan.argv = argv.data();
  plan.parent = ::getpid();
  plan.niceness = options.niceness;

  pid_t pid = forkOnLastingThread(runChildFrom, &plan);
  if (pid < 0) return errnoError("start " + name, errno);

  // Also here, so that kill() works even before the child has run its first line.
  ::setpgid(pid, pid);
  state->pid = pid;
#ifdef SYS_pidfd_open
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  childEnds.clear();
  devNull.close();
  status->writeEnd.close();

  ChildFailure failure{};
  std::size_t got = 0;
  while (got < sizeof failure) {
    auto n = status->readEnd.readSome(reinterpret_cast<char*>(&failure) + got,
                                      sizeof failure - got);
    if (!n.ok() || n.value() == 0) break;
    got += n.value();
  }
  if (got == 0) return ChildProcess(std::move(state));  // exec closed the pipe: running
  state->reap();
  if (got < sizeof failure) return Error("start " + name + ": the child failed to report");
  std::string stage = failure.stage == 0 ? "start " : "exec ";
  return errnoError(stage + *program, failure.err);
}

int ChildProcess::pid() const { return state_->pid; }

PipeEnd ChildProcess::takeStdin() { return std::move(state_->stdinEnd); }

PipeEnd ChildProcess::takeStdout() { return std::move(state_->stdoutEnd); }

PipeEnd ChildProcess::takeStderr() { return std::move(state_->stderrEnd); }

PipeEnd ChildProcess::takeExtraPipe(std::size_t index) {
  if (index >= state_->extraEnds.size()) return PipeEnd();
  return std::move(state_->extraEnds[index]);
}

void ChildProcess::kill() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

void ChildProcess::requestStop() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(state_->pid, SIGINT);
}

ExitStatus ChildProcess::wait() {
  state_->exited(true);
  state_->reap();
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  if (!waitForExit(timeout)) return std::nullopt;
  return wait();
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->reaped) return true;
    }
    if (state_->exited(false)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (state_->pidfd >= 0) {
      pollfd p{state_->pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    } else {
      // No pidfd on this kernel: look again, backing off up to 20 ms.
      std::this_thread::sleep_for(std::min(pause, left));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
}

ExitStatus ChildProcess::killAndWait() {
  kill();
  return wait();
}

std::optional<ExitStatus> ChildProcess::exitStatus() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) return std::nullopt;
  return state_->status;
}

}  // namespace ombrix::platform
