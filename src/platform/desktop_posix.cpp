/*
 * Starts programs detached through a double fork. Both open functions put xdg-open in front of
 * their argument and go through launchDetached, so their result does not tell whether xdg-open
 * managed to open the target.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop.h"
#include "platform/paths.h"

namespace ombrix::platform {

Status launchDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("launch: no program given");
  auto program = findOnSearchPath(argv[0]);
  if (!program) return Error("exec: \"" + argv[0] + "\": executable file not found in $PATH");

  // Built before the fork, so the child need not allocate memory; the pointers borrow argv's
  // strings.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The grandchild reports a failed exec through a close-on-exec pipe; the child exits
  // at once so the program is adopted by init and never becomes our zombie.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
  pid_t child = ::fork();
  if (child < 0) {
    ::close(status[0]);
    ::close(status[1]);
    return Error(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // Only standard input is redirected; output and errors still go where this process sends its
    // own.
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execv(program->c_str(), args.data());
    int err = errno;
    (void)!::write(status[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(status[1]);
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  // A successful exec closes the last write end, so read returns 0; a failed one delivers its
  // errno, such as ENOENT.
  while ((n = ::read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    return Error("exec " + *program + ": " + std::strerror(err));
  }
  return std::nullopt;
}

Status openFolderInFileManager(const std::string& folder) {
  return launchDetached({"xdg-open", folder});
}

Status openUrlInBrowser(const std::string& url) { return launchDetached({"xdg-open", url}); }

}  // namespace ombrix::platform
