/*
 * Turns the process table into a parent-to-children map for the shared walk, and kills the ids it
 * is given one by one.
 */
#include "platform/process_tree.h"
#include "platform/process_table_posix.h"
#include "platform/process_tree_walk.h"

#include <signal.h>

#include <map>

namespace ombrix::platform {

namespace {

std::multimap<int, ProcessEntry> childrenByParent() {
  std::multimap<int, ProcessEntry> children;
  for (const ProcessRow& row : readProcessTable()) children.emplace(row.parent, ProcessEntry{row.pid, row.group});
  return children;
}

}  // namespace

std::vector<int> descendantsOutsideGroup(int pid) {
  return descendantsOutsideGroup(childrenByParent(), pid);
}

void killProcesses(const std::vector<int>& pids) {
  for (int pid : pids) {
    // kill() takes 0 as the caller's own group and -1 as every process it may signal.
    if (pid > 1) ::kill(pid, SIGKILL);
  }
}

}  // namespace ombrix::platform
