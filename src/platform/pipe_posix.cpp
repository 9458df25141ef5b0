#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/pipe.h"

namespace ombrix::platform {

namespace {

Error errnoError(const char* op, int err) {
  return Error(std::string(op) + ": " + std::strerror(err));
}

// Blocks SIGPIPE on this thread for the lifetime of the object, so that a write to a
// pipe whose reader has gone fails with EPIPE instead of ending the process. A SIGPIPE
// raised meanwhile is consumed before the mask is restored.
class ScopedSigpipeBlock {
 public:
  ScopedSigpipeBlock() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
  }
  ~ScopedSigpipeBlock() {
    if (raised_ && !wasPending_) {
      timespec zero{};
      while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
  ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

  void noteRaised() { raised_ = true; }

 private:
  sigset_t pipeSet_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

}  // namespace

PipeEnd::PipeEnd(PipeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PipeEnd::~PipeEnd() { close(); }

void PipeEnd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int PipeEnd::release() { return std::exchange(fd_, -1); }

Result<std::size_t> PipeEnd::readSome(char* buffer, std::size_t size) const {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return errnoError("read", errno);
  }
}

Status PipeEnd::writeAll(std::string_view bytes) const {
  ScopedSigpipeBlock block;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) block.noteRaised();
      return errnoError("write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errnoError("pipe", errno);
  return Pipe{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

Wakeup::Wakeup() {
  auto pipe = makePipe();
  if (!pipe.ok()) return;
  // Never block the signalling thread, however often it signals, nor drain().
  for (const PipeEnd* end : {&pipe->readEnd, &pipe->writeEnd}) {
    int flags = ::fcntl(end->fd(), F_GETFL);
    ::fcntl(end->fd(), F_SETFL, flags | O_NONBLOCK);
  }
  pipe_ = std::move(pipe).value();
}

void Wakeup::drain() const {
  if (!pipe_.readEnd.isOpen()) return;
  char buf[64];
  for (;;) {
    ssize_t n = ::read(pipe_.readEnd.fd(), buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;
  }
}

void Wakeup::signal() const {
  if (!pipe_.writeEnd.isOpen()) return;
  char byte = 1;
  // A full pipe already wakes every waiter, so a failed write loses nothing.
  while (::write(pipe_.writeEnd.fd(), &byte, 1) < 0 && errno == EINTR) {
  }
}

Readiness waitReadable(const PipeEnd& end, const Wakeup* wakeup,
                       std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{end.fd(), POLLIN, 0}, {-1, POLLIN, 0}};
  if (wakeup != nullptr && wakeup->valid()) fds[1].fd = wakeup->pipe_.readEnd.fd();
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // Round up so that a wait never ends a little before its time.
    int ms = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    int n = ::poll(fds, 2, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Readiness::kReadable;  // let the read report the error
    }
    if (fds[1].revents != 0) return Readiness::kWoken;
    if (fds[0].revents != 0) return Readiness::kReadable;
    if (std::chrono::steady_clock::now() >= until) return Readiness::kTimeout;
  }
}

}  // namespace ombrix::platform
