#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/support/process_state.h"

namespace ombrix::test {

bool processRunning(int pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  // A process that ended stays open to whoever holds a handle to it, but is signalled.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

bool endedByKill(const platform::ExitStatus& status) { return status.exitCode == 1 && !status.signal; }

}  // namespace ombrix::test
