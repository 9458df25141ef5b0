#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "frontends/serve/event_hub.h"
#include "frontends/serve/listen_address.h"
#include "frontends/serve/request_guard.h"

namespace ombrix {
class App;
}

namespace ombrix::serve {

class BoundedServer;

// The HTTP side of the headless front end: the embedded page, the bridge's methods as
// POST /api/<Method> with a JSON array of arguments, and the events as Server-Sent Events
// on GET /api/events, and the recordings on GET /media/<id>. Every request passes the RequestGuard first. Each request is
// served on a thread of its own (BoundedServer), all joined by listen() before it returns.
class PageServer {
 public:
  // `mediaKey` opens GET /media/<id>, the recordings served to the page.
  PageServer(App& app, std::shared_ptr<EventHub> hub, std::string mediaKey);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds to `address` (port 0: a free one) and arms the guard for the address bound.
  // The port bound.
  [[nodiscard]] Result<int> bind(const ListenAddress& address, const std::string& token,
                                 const std::string& password);

  // Serves on the calling thread until stop(); false when serving failed.
  bool listen();

  // Makes listen() return; from any thread, also before listen() began.
  void stop();

 private:
  void installRoutes();

  App& app_;
  const std::shared_ptr<EventHub> hub_;
  std::unique_ptr<BoundedServer> server_;
  std::unique_ptr<RequestGuard> guard_;  // set by bind(), before any request is served
  std::string token_;
  const std::string mediaKey_;
};

}  // namespace ombrix::serve
