#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.h"

namespace ombrix {
class App;
}

namespace ombrix::serve {
class BoundedServer;
}

namespace ombrix::desktop {

// The window's recordings over HTTP on 127.0.0.1, for WebKit's media player, which reads
// only http(s), file, data and blob addresses (not the page's own scheme). Only
// GET/HEAD /media/<id>?key=<key>, answered by the served page's media route (the id names
// the file, one HTTP range per request; videos only, not their chat); the key is fresh for each start. Requests from
// `pageOrigin` (the page's fetch, as mpegts.js makes it) get the CORS headers that let the
// page read the answer, a preflight included; no other origin does. The server runs on a
// thread of its own from start() until it is destroyed.
class WindowMediaServer {
 public:
  // Binds 127.0.0.1 on a free port and starts serving; an error when nothing can be bound.
  [[nodiscard]] static Result<std::unique_ptr<WindowMediaServer>> start(App& app, std::string pageOrigin);

  // Stops serving, closes every connection and joins every thread.
  ~WindowMediaServer();
  WindowMediaServer(const WindowMediaServer&) = delete;
  WindowMediaServer& operator=(const WindowMediaServer&) = delete;

  // "http://127.0.0.1:<port>/media/" + the id + "?key=" + the key.
  [[nodiscard]] std::string urlFor(std::string_view recordingId) const;

  // urlFor as a function that holds its own copy of the address, for those that outlive
  // the server (its addresses are then dead, not dangling).
  [[nodiscard]] std::function<std::string(const std::string&)> urlMaker() const;

  [[nodiscard]] int port() const { return port_; }

 private:
  WindowMediaServer(App& app, std::string pageOrigin, std::string key);
  void installRoutes();

  App& app_;
  const std::string pageOrigin_;
  const std::string key_;
  std::unique_ptr<serve::BoundedServer> server_;
  int port_ = 0;
  std::string base_;  // the address up to the id
  std::thread thread_;
};

}  // namespace ombrix::desktop
