/*
 * Turns console events and requestStop() into one Windows event that wait() blocks on. The console
 * handler runs on a thread of its own and finds the event through the global.
 */
#include <windows.h>

#include <atomic>

#include "platform/stop_signals.h"

namespace ombrix::platform {

namespace {

// The console handler can only reach the event through a global.
std::atomic<HANDLE> gStopEvent{nullptr};

BOOL WINAPI onConsoleEvent(DWORD) {
  HANDLE event = gStopEvent.load();
  // FALSE hands the event to the next handler, by default the one that ends the process.
  if (event == nullptr) return FALSE;
  ::SetEvent(event);
  return TRUE;
}

}  // namespace

struct StopSignals::State {
  HANDLE event = nullptr;
};

StopSignals::StopSignals() : state_(std::make_unique<State>()) {
  // Manual reset: once set it stays set, so a stop that comes before wait() is not lost.
  state_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gStopEvent.store(state_->event);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  gStopEvent.store(nullptr);
  if (state_->event != nullptr) ::CloseHandle(state_->event);
}

void StopSignals::wait() {
  if (state_->event != nullptr) ::WaitForSingleObject(state_->event, INFINITE);
}

void StopSignals::requestStop() {
  if (state_->event != nullptr) ::SetEvent(state_->event);
}

}  // namespace ombrix::platform
