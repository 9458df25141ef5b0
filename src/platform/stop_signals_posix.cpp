#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/stop_signals.h"

namespace ombrix::platform {

namespace {

// The handler can only reach the pipe through a global; it holds the write end while an
// instance lives, -1 otherwise.
std::atomic<int> gStopWriteFd{-1};

void onStopSignal(int) {
  int saved = errno;
  int fd = gStopWriteFd.load();
  char byte = 1;
  if (fd >= 0) (void)!::write(fd, &byte, 1);  // async-signal-safe
  errno = saved;
}

}  // namespace

struct StopSignals::State {
  int readFd = -1;
  int writeFd = -1;
  struct sigaction previousInt {};
  struct sigaction previousTerm {};
  struct sigaction previousHup {};
  struct sigaction previousPipe {};
};

StopSignals::StopSignals() : state_(std::make_unique<State>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    state_->readFd = fds[0];
    state_->writeFd = fds[1];
  }
  gStopWriteFd.store(state_->writeFd);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &state_->previousInt);
  ::sigaction(SIGTERM, &action, &state_->previousTerm);
  // Under nohup the hang-up stays ignored, as the user asked.
  ::sigaction(SIGHUP, nullptr, &state_->previousHup);
  if (state_->previousHup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
  // A peer that hangs up must end one write, not the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &state_->previousPipe);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &state_->previousInt, nullptr);
  ::sigaction(SIGTERM, &state_->previousTerm, nullptr);
  ::sigaction(SIGHUP, &state_->previousHup, nullptr);
  ::sigaction(SIGPIPE, &state_->previousPipe, nullptr);
  gStopWriteFd.store(-1);
  if (state_->readFd >= 0) ::close(state_->readFd);
  if (state_->writeFd >= 0) ::close(state_->writeFd);
}

void StopSignals::wait() {
  if (state_->readFd < 0) {
    // Without the pipe no signal can be seen; wait for one the plain way.
    ::pause();
    return;
  }
  pollfd fd{state_->readFd, POLLIN, 0};
  while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
}

void StopSignals::requestStop() {
  char byte = 1;
  if (state_->writeFd >= 0) (void)!::write(state_->writeFd, &byte, 1);
}

}  // namespace ombrix::platform
