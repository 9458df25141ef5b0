#include "platform/process_tree.h"
#include "platform/process_tree_walk.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace ombrix::platform {

namespace {

// The parent and group of every running process, from /proc/<pid>/stat (the fields
// after the command name, which may itself hold spaces and parentheses).
std::multimap<int, ProcessEntry> childrenByParent() {
  std::multimap<int, ProcessEntry> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    // ") S PPID PGRP ..."
    std::istringstream rest(stat.substr(close + 4));
    int parent = 0;
    ProcessEntry child;
    if (!(rest >> parent >> child.group)) continue;
    child.pid = std::atoi(name.c_str());
    children.emplace(parent, child);
  }
  return children;
}

}  // namespace

std::vector<int> descendantsOutsideGroup(int pid) {
  return descendantsOutsideGroup(childrenByParent(), pid);
}

void killProcesses(const std::vector<int>& pids) {
  for (int pid : pids) {
    if (pid > 1) ::kill(pid, SIGKILL);
  }
}

}  // namespace ombrix::platform
