#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/command_line_win32.h"
#include "platform/handle_win32.h"
#include "platform/process.h"
#include "platform/wide_text_win32.h"
#include "platform/windows_error_win32.h"

namespace ombrix::platform {

namespace {

// The exit code of a child ended by kill(). Windows has no signals; 1 is what other
// runtimes give a process they terminate.
constexpr UINT kKilledExitCode = 1;

// The highest descriptor an extra pipe may take; the C runtime's table holds far more.
constexpr int kHighestExtraFd = 63;

Error lastError(const std::string& what) { return Error(what + ": " + windowsErrorText(::GetLastError())); }

HANDLE handleOf(const PipeEnd& end) { return LongToHandle(end.fd()); }

// A job object. Every child's whole tree lives in the process-wide one, which kills its
// processes when its last handle closes: when this program ends, however it ends. Each
// child also gets a job of its own, nested inside, so that kill() reaches its tree and
// nothing else.
OwnedHandle makeJob(bool killOnClose) {
  // No security attributes: never inherited, so no child can keep the job alive.
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job || !killOnClose) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Breakaway stays forbidden, so no descendant escapes. A child that crashes dies at
  // once instead of waiting, windowless, for someone to close the error-report dialog.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return OwnedHandle();
  }
  return job;
}

// Created on first use and closed only by the system when this process ends.
HANDLE processWideJob() {
  static OwnedHandle* const job = new OwnedHandle(makeJob(true));
  return job->get();
}

// The C runtime's descriptor flags, as it reads them from a parent (lpReserved2).
constexpr unsigned char kCrtOpen = 0x01;
constexpr unsigned char kCrtPipe = 0x08;
constexpr unsigned char kCrtDevice = 0x40;

unsigned char crtFlagsFor(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return kCrtOpen | kCrtPipe;
    case FILE_TYPE_DISK:
      return kCrtOpen;
    default:
      return kCrtOpen | kCrtDevice;
  }
}

// What the child gets at each descriptor: handles made inheritable for it alone.
struct ChildHandles {
  std::vector<HANDLE> atFd;        // INVALID_HANDLE_VALUE where nothing is placed
  std::vector<OwnedHandle> owned;  // the copies, closed once the child has its own
  OwnedHandle nul;

  // An inheritable copy of `source` placed at `fd`.
  Status place(int fd, HANDLE source) {
    if (atFd.size() <= static_cast<std::size_t>(fd)) {
      atFd.resize(static_cast<std::size_t>(fd) + 1, INVALID_HANDLE_VALUE);
    }
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return lastError("DuplicateHandle");
    }
    owned.emplace_back(copy);
    atFd[static_cast<std::size_t>(fd)] = copy;
    return std::nullopt;
  }

  Status placeNul(int fd) {
    if (!nul) {
      nul.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
      if (!nul) return lastError("open NUL");
    }
    return place(fd, nul.get());
  }

  // The parent's own stream; NUL when it has none (a program without a console).
  Status placeInherited(int fd, DWORD which) {
    HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return placeNul(fd);
    if (place(fd, own).has_value()) return placeNul(fd);
    return std::nullopt;
  }

  // Each handle once, as the handle list wants it.
  [[nodiscard]] std::vector<HANDLE> inheritList() const {
    std::vector<HANDLE> list;
    for (HANDLE h : atFd) {
      if (h != INVALID_HANDLE_VALUE && std::find(list.begin(), list.end(), h) == list.end()) {
        list.push_back(h);
      }
    }
    return list;
  }

  // The C runtime's block for lpReserved2: the count, a flag byte per descriptor, then
  // a HANDLE per descriptor, unaligned. A child built on the C runtime opens its
  // descriptors from it, so that a pipe appears at 3 or 4 as on Linux (Chrome's
  // --remote-debugging-pipe reads them so).
  [[nodiscard]] std::vector<BYTE> crtBlock() const {
    const auto count = static_cast<unsigned>(atFd.size());
    std::vector<BYTE> block(sizeof(unsigned) + count * (1 + sizeof(HANDLE)));
    std::memcpy(block.data(), &count, sizeof count);
    for (unsigned fd = 0; fd < count; ++fd) {
      HANDLE h = atFd[fd];
      block[sizeof count + fd] = h == INVALID_HANDLE_VALUE ? 0 : crtFlagsFor(h);
      std::memcpy(block.data() + sizeof count + count + fd * sizeof(HANDLE), &h, sizeof h);
    }
    return block;
  }
};

// The attribute list that limits what the child inherits to its own handles, so that
// children started at the same time by other threads never get each other's pipes.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritOnly() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list
  std::vector<BYTE> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Windows priorities are strict: a below-normal process already yields to every normal
// one, so idle (which may not run at all on a busy machine) is kept for the lowest.
DWORD priorityClassFor(int niceness) {
  if (niceness >= 15) return IDLE_PRIORITY_CLASS;
  if (niceness > 0) return BELOW_NORMAL_PRIORITY_CLASS;
  return 0;  // the parent's
}

// Wine starts every child at normal priority, whatever class the creation flags name;
// setting the class again on the suspended child gives it the same everywhere. Remove
// when Wine honours the flags.
namespace wine_workaround {

void setPriorityClass(HANDLE process, DWORD priorityClass) {
  if (priorityClass != 0) ::SetPriorityClass(process, priorityClass);
}

}  // namespace wine_workaround

}  // namespace

struct ChildProcess::State {
  OwnedHandle process;  // kept open until the object goes, so the id stays this child's
  OwnedHandle job;      // this child's tree
  int pid = -1;
  PipeEnd stdinEnd;
  PipeEnd stdoutEnd;
  PipeEnd stderrEnd;
  std::vector<PipeEnd> extraEnds;

  mutable std::mutex mutex;
  bool reaped = false;
  ExitStatus status;

  // Records the exit code of the child, which the caller knows to have exited.
  void reap() {
    std::lock_guard lock(mutex);
    if (reaped) return;
    reaped = true;
    DWORD code = 0;
    if (::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) {
      status.exitCode = static_cast<int>(code);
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
  bool refused = false;
  std::optional<std::string> program = programFile(name, refused);
  if (refused) {
    return Error("start " + name + ": batch files are not started (cmd.exe would run their arguments)");
  }
  if (!program) return Error("start " + name + ": not found on the search path");
  std::wstring commandLine;
  if (!buildCommandLine(options.argv, commandLine)) {
    return Error("start " + name + ": a program name holds no quotes");
  }
  if (options.extraPipes.size() > 12) return Error("start " + name + ": too many pipes");

  auto state = std::make_unique<State>();
  ChildHandles child;
  if (options.stdinPipe) {
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    if (auto e = child.place(0, handleOf(pipe->readEnd))) return *e;
    state->stdinEnd = std::move(pipe->writeEnd);
  } else if (auto e = child.placeNul(0)) {
    return *e;
  }
  auto output = [&](Output mode, int fd, DWORD own, PipeEnd& parentEnd) -> Status {
    if (mode == Output::kNull) return child.placeNul(fd);
    if (mode == Output::kInherit) return child.placeInherited(fd, own);
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    if (auto e = child.place(fd, handleOf(pipe->writeEnd))) return e;
    parentEnd = std::move(pipe->readEnd);
    return std::nullopt;
  };
  if (auto e = output(options.stdoutTo, 1, STD_OUTPUT_HANDLE, state->stdoutEnd)) return *e;
  if (auto e = output(options.stderrTo, 2, STD_ERROR_HANDLE, state->stderrEnd)) return *e;
  for (const ExtraPipe& extra : options.extraPipes) {
    if (extra.childFd < 3) return Error("start " + name + ": extra pipes go above fd 2");
    if (extra.childFd > kHighestExtraFd) return Error("start " + name + ": too many pipes");
    auto pipe = makePipe();
    if (!pipe.ok()) return pipe.error();
    bool childReads = extra.direction == ExtraPipe::Direction::kChildReads;
    PipeEnd& childEnd = childReads ? pipe->readEnd : pipe->writeEnd;
    if (auto e = child.place(extra.childFd, handleOf(childEnd))) return *e;
    state->extraEnds.push_back(std::move(childReads ? pipe->writeEnd : pipe->readEnd));
  }

  InheritOnly inherit(child.inheritList());
  if (inherit.get() == nullptr) return lastError("start " + name);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child.atFd[0];
  startup.StartupInfo.hStdOutput = child.atFd[1];
  startup.StartupInfo.hStdError = child.atFd[2];
  startup.lpAttributeList = inherit.get();
  std::vector<BYTE> crtBlock;
  if (!options.extraPipes.empty()) {
    crtBlock = child.crtBlock();
    startup.StartupInfo.cbReserved2 = static_cast<WORD>(crtBlock.size());
    startup.StartupInfo.lpReserved2 = crtBlock.data();
  }

  // Suspended until it is in its jobs, so that nothing it starts can escape them. No
  // window: ffmpeg is a console program and would otherwise open one.
  const DWORD flags =
      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | priorityClassFor(options.niceness);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(widen(*program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &info)) {
    return lastError("start " + *program);
  }
  state->process.reset(info.hProcess);
  OwnedHandle thread(info.hThread);
  state->pid = static_cast<int>(info.dwProcessId);
  child.owned.clear();  // the child has its own copies now

  auto abandon = [&](const std::string& what) -> Error {
    Error error = lastError("start " + *program + ": " + what);
    ::TerminateProcess(state->process.get(), kKilledExitCode);
    ::WaitForSingleObject(state->process.get(), INFINITE);
    return error;
  };
  // The process-wide job first: the child's own job then nests inside it.
  HANDLE everyChild = processWideJob();
  if (everyChild == nullptr) return abandon("job object");
  if (!::AssignProcessToJobObject(everyChild, state->process.get())) return abandon("job object");
  state->job = makeJob(false);
  if (!state->job || !::AssignProcessToJobObject(state->job.get(), state->process.get())) {
    return abandon("job object of its own");
  }
  wine_workaround::setPriorityClass(state->process.get(), priorityClassFor(options.niceness));
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return abandon("resume");
  return ChildProcess(std::move(state));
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
  if (!state_->reaped) ::TerminateJobObject(state_->job.get(), kKilledExitCode);
}

void ChildProcess::requestStop() {
  // No signal reaches a windowless child; ffmpeg finishes on "q" at its standard input.
  // Without that pipe (or once its owner took it and asks itself) there is nothing to
  // ask through, and the caller's kill() after its grace period ends the child.
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped && state_->stdinEnd.isOpen()) (void)state_->stdinEnd.writeAll("q");
}

ExitStatus ChildProcess::wait() {
  ::WaitForSingleObject(state_->process.get(), INFINITE);
  state_->reap();
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  if (!waitForExit(timeout)) return std::nullopt;
  return wait();
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return true;
  }
  const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
  // A failed wait (no process to wait for) counts as exited, as on Linux.
  return ::WaitForSingleObject(state_->process.get(), static_cast<DWORD>(ms)) != WAIT_TIMEOUT;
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
