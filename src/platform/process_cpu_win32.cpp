#include "platform/process_cpu.h"
#include "platform/process_snapshot_win32.h"

#include <windows.h>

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

// The user and kernel time of one running process; nullopt when it cannot be asked.
std::optional<double> processSeconds(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  FILETIME created, exited, kernel, user;
  std::optional<double> out;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user)) out = seconds(kernel) + seconds(user);
  CloseHandle(process);
  return out;
}

// An ended process can still be opened while someone holds a handle to it.
bool isRunning(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace

// Windows keeps no figure of ended children: only the processes running now count.
std::optional<double> treeCpuSeconds(int pid) {
  if (!isRunning(static_cast<DWORD>(pid))) return std::nullopt;
  auto children = childrenByParent();
  if (!children) return std::nullopt;
  double total = 0;
  // A parent id may name a process that ended and whose id was given again: each once.
  std::set<int> seen;
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    int current = pending.back();
    pending.pop_back();
    if (!seen.insert(current).second) continue;
    total += processSeconds(static_cast<DWORD>(current)).value_or(0);
    auto [first, last] = children->equal_range(current);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return total;
}

}  // namespace ombrix::platform
