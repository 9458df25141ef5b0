#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "frontends/desktop/window_control.h"

namespace ombrix {
class App;
}

namespace ombrix::desktop {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The window's options; the defaults are the program's.
struct WindowOptions {
  std::string title;  // none
  int width = 1024;
  int height = 768;
  Rgba background{27, 38, 54, 1};
  // --start: detection starts once App::startup has loaded the list, whatever the
  // startDetection setting (as if it were "always", for this run).
  bool startDetection = false;

  // Runs once on a worker thread owned by the window as soon as the window exists, with a
  // handle to drive it (tests, tools). runWindow waits for it before returning.
  std::function<void(const WindowControl& window)> onWindowReady;
};

// Opens the window showing the embedded page, binds the App's methods, calls
// App::startup on a worker thread once the window exists, and blocks until the window is
// closed; then joins every thread it started. Runs on the process's main thread. An error
// when GTK cannot start (no display).
[[nodiscard]] Status runWindow(App& app, const WindowOptions& options = {});

}  // namespace ombrix::desktop
