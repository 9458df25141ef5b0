/*
 * Collects links and start times in one pass over the snapshot and judges the links in a second,
 * since a parent may be listed after its child.
 */
#include "platform/process_snapshot_win32.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>


namespace ombrix::platform {
namespace {

std::optional<ULONGLONG> creationTime(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  FILETIME created, exited, kernel, user;
  std::optional<ULONGLONG> out;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    // Joins the two halves into one count of 100-nanosecond units, so that a plain comparison
    // tells which process started first.
    out = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  CloseHandle(process);
  return out;
}

}  // namespace

std::optional<std::multimap<int, int>> childrenByParent() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::pair<DWORD, DWORD>> links;  // parent, child
  std::map<DWORD, ULONGLONG> started;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (auto time = creationTime(entry.th32ProcessID)) {
      started[entry.th32ProcessID] = *time;
      links.emplace_back(entry.th32ParentProcessID, entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  std::multimap<int, int> out;
  for (const auto& [parent, child] : links) {
    auto parentStart = started.find(parent);
    // Equal times keep the link; a parent started at 500 and a child at 300 drop it.
    if (parentStart == started.end() || parentStart->second > started[child]) continue;
    out.emplace(static_cast<int>(parent), static_cast<int>(child));
  }
  return out;
}

}  // namespace ombrix::platform
