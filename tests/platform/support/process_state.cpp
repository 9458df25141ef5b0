/*
 * Waits for a process to end by polling processRunning, which each system implements itself.
 */
#include "platform/support/process_state.h"

#include <chrono>
#include <thread>

namespace ombrix::test {

bool eventuallyGone(int pid) {
  using namespace std::chrono_literals;
  // The pid is checked before the clock: one already gone returns at once.
  for (auto until = std::chrono::steady_clock::now() + 60s; processRunning(pid);
       std::this_thread::sleep_for(10ms)) {
    if (std::chrono::steady_clock::now() >= until) return false;
  }
  return true;
}

}  // namespace ombrix::test
