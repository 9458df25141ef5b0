#pragma once

#include <functional>
#include <vector>

namespace ombrix::desktop {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a service manager's stop, the terminal closed) as
// requests to close the window, as the headless front end takes them: while the object
// lives they no longer end the process but run `onStop` on the GTK main thread, from
// the main loop. A signal ignored at start (nohup) stays ignored. Main thread only; the
// default handling is back once it goes.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(std::function<void(int signal)> onStop);
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  std::vector<unsigned> sources_;  // GLib source ids
};

}  // namespace ombrix::desktop
