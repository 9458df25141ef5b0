#include "platform/process_tree.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>

namespace ombrix::platform {

// Windows has no process groups: every descendant counts.
std::vector<int> descendantsOutsideGroup(int pid) {
  std::multimap<int, int> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    children.emplace(static_cast<int>(entry.th32ParentProcessID), static_cast<int>(entry.th32ProcessID));
  }
  CloseHandle(snapshot);
  std::vector<int> out;
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    int parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      out.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return out;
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
