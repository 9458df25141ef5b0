#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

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
};

// Opens the window showing the embedded page, binds the App's methods, calls
// App::startup on a worker thread once the window exists, and blocks until the window is
// closed. Runs on the process's main thread.
[[nodiscard]] Status runWindow(App& app, const WindowOptions& options = {});

}  // namespace ombrix::desktop
