#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "frontends/serve/listen_address.h"

namespace ombrix {
class App;
}

namespace ombrix::serve {

// What runs beside the server for as long as it serves: the Windows window's browser.
class ServeCompanion {
 public:
  virtual ~ServeCompanion() = default;
  // The page's address is known and announced; `requestStop` ends serving as a stop
  // signal would, from any thread, until stopping() has returned.
  virtual void serving(const std::string& url, std::function<void()> requestStop) = 0;
  // Serving ends: whatever serving() started has ended when this returns.
  virtual void stopping() = 0;
};

struct ServeOptions {
  // --listen HOST:PORT; otherwise 127.0.0.1 and the http_listen_port setting.
  std::optional<ListenAddress> listen;
  // --start: detection starts once the list is loaded, whatever the autoStart setting.
  bool start = false;
  // Not owned; may be null.
  ServeCompanion* companion = nullptr;
};

// Reads the arguments after "serve".
[[nodiscard]] Result<ServeOptions> parseServeArguments(const std::vector<std::string>& args);

// The headless front end: starts the App with a ShellContext of its own, serves the page
// and the bridge over HTTP, prints "Ombrix serve: <address>" on standard output once it
// listens, and blocks until SIGINT or SIGTERM; then stops serving and joins every thread
// it started. An error when it cannot start: a non-loopback address without a password,
// an address that cannot be bound, the token file not written.
[[nodiscard]] Status runServe(App& app, const ServeOptions& options);

}  // namespace ombrix::serve
