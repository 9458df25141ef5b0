// The process listing of process_tree.h on Windows, as far as the tests built there use
// it: who runs below whom and their command lines.
#include "support/process_tree.h"

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>

#include "platform/wide_text_win32.h"

namespace ombrix::test {

// CPU ticks and memory are left at 0 here. A failed snapshot gives an empty list, the same as no
// processes.
std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set first.
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    out.push_back({static_cast<int>(entry.th32ProcessID), static_cast<int>(entry.th32ParentProcessID), 0, 0});
  }
  CloseHandle(snapshot);
  return out;
}

// Walks down from the root with a stack of pids whose children are still to be found. Windows
// keeps a parent's pid after that parent has ended and may give the pid out again, so parent links
// can form a loop; skipping the root and the pids already in `out` makes the walk end.
std::vector<ProcessEntry> descendantsOf(int root, const std::vector<ProcessEntry>& all) {
  std::vector<ProcessEntry> out;
  std::vector<int> pending{root};
  while (!pending.empty()) {
    int parent = pending.back();
    pending.pop_back();
    for (const auto& p : all) {
      if (p.parentPid != parent || p.pid == root) continue;
      if (std::any_of(out.begin(), out.end(), [&](const ProcessEntry& e) { return e.pid == p.pid; })) continue;
      out.push_back(p);
      pending.push_back(p.pid);
    }
  }
  return out;
}

std::string commandLine(int pid) {
  // The command line as the process was given it (ProcessCommandLineInformation).
  using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  // Looked up by name at run time, and once only because it is static.
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (query == nullptr) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return {};
  // A result too long for the buffer makes the query fail, which leaves the text empty.
  std::vector<unsigned char> buffer(64 * 1024);
  ULONG size = 0;
  std::string out;
  constexpr int kProcessCommandLineInformation = 60;
  // Status codes are negative for errors.
  if (query(process, kProcessCommandLineInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size) >= 0) {
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    // Length counts bytes, not characters: 24 bytes are 12 wchar_t. The text lies inside `buffer`,
    // so it is converted while that lives.
    out = platform::narrow(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
  }
  CloseHandle(process);
  return out;
}

std::vector<int> processesWith(const std::string& part) {
  std::vector<int> out;
  for (const auto& p : listProcesses()) {
    // The caller is skipped because its own command line may hold the text it searches for.
    if (p.pid != static_cast<int>(GetCurrentProcessId()) && commandLine(p.pid).find(part) != std::string::npos) {
      out.push_back(p.pid);
    }
  }
  return out;
}

}  // namespace ombrix::test
