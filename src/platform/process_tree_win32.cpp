#include "platform/process_tree.h"
#include "platform/process_tree_walk.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>

namespace ombrix::platform {

// Windows has no process groups (every group is 0): every descendant counts.
std::vector<int> descendantsOutsideGroup(int pid) {
  std::multimap<int, ProcessEntry> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    children.emplace(static_cast<int>(entry.th32ParentProcessID),
                      ProcessEntry{static_cast<int>(entry.th32ProcessID), 0});
  }
  CloseHandle(snapshot);
  return descendantsOutsideGroup(children, pid);
}

void killProcesses(const std::vector<int>& pids) {
  for (int pid : pids) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) continue;
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
}

}  // namespace ombrix::platform
