#pragma once

#include "core/error.h"

namespace ombrix {
class App;
}

namespace ombrix::app_window {

struct AppWindowOptions {
  // --start: detection starts once the list is loaded, whatever the startDetection setting.
  bool startDetection = false;
};

// The window where no WebView can be embedded (Windows): the page served on loopback, as
// serve does (session token, Host and Origin checks), shown in an Edge or Chrome app
// window with a profile of its own under the data folder. Closing that window ends the
// program as closing the GTK window does; so do the stop signals. An error when no
// browser is found or the page cannot be served.
[[nodiscard]] Status runAppWindow(App& app, const AppWindowOptions& options);

}  // namespace ombrix::app_window
