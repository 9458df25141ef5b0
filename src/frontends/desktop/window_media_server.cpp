#include "frontends/desktop/window_media_server.h"

#include <httplib.h>

#include <chrono>
#include <exception>
#include <utility>

#include "core/app/app.h"
#include "core/log/logger.h"
#include "frontends/serve/bounded_server.h"
#include "frontends/serve/media_route.h"
#include "frontends/serve/session_token.h"

namespace ombrix::desktop {

namespace {

using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";

// One page's player: a few connections at a time (a video element and mpegts.js each
// hold one or two), short heads without bodies.
constexpr serve::BoundedServer::Limits kLimits{
    {5s, 5s, {8 * 1024, 50}},  // each wait for body bytes, each wait to send, a head's size
    5s,                        // idle before and between requests
    5s,                        // from a head's first byte to its end
    32, 32, 16,                // connections, of them from one address, requests at once
    1s, 64 * 1024};            // a body nobody reads, before the connection closes

void refuse(httplib::Response& res, int status) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(status == 403 ? "forbidden" : "not found", "text/plain; charset=utf-8");
  serve::closeConnectionAfterAnswer(res);
}

}  // namespace

Result<std::unique_ptr<WindowMediaServer>> WindowMediaServer::start(App& app, std::string pageOrigin) {
  auto key = serve::newSessionToken();
  if (!key) return key.error();
  std::unique_ptr<WindowMediaServer> server(new WindowMediaServer(app, std::move(pageOrigin), key.value()));
  const int port = server->server_->bind_to_any_port(kLoopback);
  if (port <= 0) return Error("无法启动播放用的本地服务（127.0.0.1 上没有可用端口）");
  server->port_ = port;
  server->base_ = "http://" + std::string(kLoopback) + ":" + std::to_string(port) + serve::kMediaPath;
  server->thread_ = std::thread([raw = server->server_.get()] {
    try {
      if (!raw->serve()) OLOG("❌ 播放用的本地服务已停止");
    } catch (const std::exception& e) {
      OLOG("❌ 播放用的本地服务出错: {}", e.what());
    }
  });
  return server;
}

WindowMediaServer::WindowMediaServer(App& app, std::string pageOrigin, std::string key)
    : app_(app), pageOrigin_(std::move(pageOrigin)), key_(std::move(key)),
      server_(std::make_unique<serve::BoundedServer>(kLimits)) {
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
  installRoutes();
}

WindowMediaServer::~WindowMediaServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string WindowMediaServer::urlFor(std::string_view recordingId) const {
  return base_ + std::string(recordingId) + "?key=" + key_;
}

std::function<std::string(const std::string&)> WindowMediaServer::urlMaker() const {
  return [base = base_, key = key_](const std::string& id) { return base + id + "?key=" + key; };
}

void WindowMediaServer::installRoutes() {
  // Only this address: a name that some DNS answer could point here is refused.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string own = std::string(kLoopback) + ":" + std::to_string(port_);
    if (req.get_header_value("Host") == own) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, 403);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The page's own fetch may read the answer; its Range header needs a preflight.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") != pageOrigin_) return;
    res.set_header("Access-Control-Allow-Origin", pageOrigin_);
    res.set_header("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
    res.set_header("Vary", "Origin");
  });
  const std::string route = std::string(serve::kMediaPath) + "([0-9a-f]{16})";
  server_->Get(route, [this](const httplib::Request& req, httplib::Response& res) {
    // The window's page reads a recording's chat through the bridge: videos only here.
    if (req.has_param("chat")) {
      refuse(res, 404);
      return;
    }
    serve::serveRecording(app_, key_, req, res);
  });
  server_->Options(route, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string method = req.get_header_value("Access-Control-Request-Method");
    if (req.get_header_value("Origin") != pageOrigin_ || (method != "GET" && method != "HEAD")) {
      refuse(res, 403);
      return;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD");
    res.set_header("Access-Control-Allow-Headers", "Range");
    res.set_header("Access-Control-Max-Age", "600");
  });
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("error", "text/plain; charset=utf-8");
  });
}

}  // namespace ombrix::desktop
