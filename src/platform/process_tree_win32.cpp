/*
 * Feeds the snapshot's parent-child links to the shared walk, and terminates processes by id
 * through a handle opened for each.
 */
#include "platform/process_tree.h"
#include "platform/process_snapshot_win32.h"
#include "platform/process_tree_walk.h"

#include <windows.h>

#include <map>

namespace ombrix::platform {

// Windows has no process groups (every group is 0): every descendant counts.
std::vector<int> descendantsOutsideGroup(int pid) {
  auto links = childrenByParent();
  // Without a snapshot the result is the same as for no descendants.
  if (!links) return {};
  std::multimap<int, ProcessEntry> children;
  for (const auto& [parent, child] : *links) children.emplace(parent, ProcessEntry{child, 0});
  return descendantsOutsideGroup(children, pid);
}

void killProcesses(const std::vector<int>& pids) {
  for (int pid : pids) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    // An id that cannot be opened, such as one already gone, is passed over.
    if (!process) continue;
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
}

}  // namespace ombrix::platform
