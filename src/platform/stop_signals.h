#pragma once

#include <memory>

namespace ombrix::platform {

// The requests to end a long-running front end: SIGINT, SIGTERM and SIGHUP here (Ctrl+C
// and the console's close events on Windows). While an instance lives, these signals no longer
// end the process; they wake wait() instead. One instance at a time per process.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();  // restores the previous handling
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until a stop signal arrives or requestStop() is called (also before the wait).
  void wait();

  // Ends wait() from any thread, as a signal would.
  void requestStop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrix::platform
