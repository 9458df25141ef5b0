#include "platform/process_cpu.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <set>
#include <vector>

namespace ombrix::platform {

namespace {

// FILETIME counts 100-nanosecond units.
double seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;
}

// The user and kernel time of one running process; 0 when it cannot be asked.
double processSeconds(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return 0;
  FILETIME created, exited, kernel, user;
  double out = 0;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user)) out = seconds(kernel) + seconds(user);
  CloseHandle(process);
  return out;
}

}  // namespace

// Windows keeps no figure of ended children: only the processes running now count.
std::optional<double> treeCpuSeconds(int pid) {
  std::multimap<DWORD, DWORD> children;
  bool found = false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
    if (entry.th32ProcessID == static_cast<DWORD>(pid)) found = true;
  }
  CloseHandle(snapshot);
  if (!found) return std::nullopt;
  double total = 0;
  // A parent id may name a process that ended and whose id was given again: each once.
  std::set<DWORD> seen;
  std::vector<DWORD> pending{static_cast<DWORD>(pid)};
  while (!pending.empty()) {
    DWORD current = pending.back();
    pending.pop_back();
    if (!seen.insert(current).second) continue;
    total += processSeconds(current);
    auto [first, last] = children.equal_range(current);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return total;
}

}  // namespace ombrix::platform
