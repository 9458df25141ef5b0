/*
 * Answers questions about the process's paths and the user's folders from system calls and
 * environment variables, read afresh on each call. The state and data folders share one rule,
 * which falls back on homeDirectory. Lookups report a missing answer as nullopt, while
 * changeDirectory returns an error with its reason.
 */
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/paths.h"

namespace ombrix::platform {

std::optional<std::string> executablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating zero, so the length has to come from n.
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::optional<std::string> currentDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return std::nullopt;
  return std::string(buf.data());
}

std::optional<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; otherwise the XDG fallback would become "/.local/state", at the
  // root.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

bool isWritableDirectory(const std::string& dir) {
  // Creating a file in a folder takes search permission as well as write permission.
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// invalid and ignored), else `fallback` under the home folder.
std::optional<std::string> xdgDirectory(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // The folder need not exist. With HOME=/home/u and XDG_STATE_HOME unset or "state", the result
  // is /home/u/.local/state.
  if (value != nullptr && value[0] == '/') return std::string(value);
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/" + fallback;
}

}  // namespace

std::optional<std::string> userStateDirectory() { return xdgDirectory("XDG_STATE_HOME", ".local/state"); }

std::optional<std::string> userDataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

Status changeDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) == 0) return std::nullopt;
  return Error("chdir " + dir + ": " + std::strerror(errno));
}

std::optional<std::string> findOnSearchPath(const std::string& name) {
  // A name with a slash is a path already, so it is checked as given and PATH is not consulted.
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace ombrix::platform
