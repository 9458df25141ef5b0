#include "frontends/serve/page_server.h"

#include <httplib.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "frontends/bridge/method_table.h"
#include "core/app/app.h"
#include "core/config/config.h"
#include "core/metrics/text_format.h"
#include "core/log/logger.h"
#include "core/log/shown.h"
#include "frontends/serve/bounded_server.h"
#include "frontends/serve/media_route.h"
#include "frontends/serve/metrics_access.h"
#include "frontends/serve/page_files.h"
#include "frontends/serve/request_body.h"

namespace ombrix::serve {

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Each request is served on a thread of its own, so page calls overlap freely (a long
// AddStreamer beside the 2-second poll) and an open event stream takes no thread a call
// needs. Connections without a whole request head hold no thread, and their number is
// bounded far below the descriptor limit a service gets (1024), so that a crowd of them
// leaves ffmpeg, the browser and the data file their descriptors; one address may hold
// half of them, so that the rest stay for the others. A head is at most 64 KB (the
// library itself takes header lines of up to 8 KB) and 100 fields.
constexpr std::size_t kMaxConnections = 128;
constexpr std::size_t kMaxPerPeer = kMaxConnections / 2;
constexpr std::size_t kMaxWorkers = 64;
constexpr std::size_t kMaxBodyBytes = 1 << 20;
constexpr RequestHeadScanner::Limits kHeadLimits{64 * 1024, 100};
constexpr BoundedServer::Limits kLimits{
    {5s, 5s, kHeadLimits},  // each wait for body bytes, each wait to send, a head's size
    5s,                     // idle before and between requests
    5s,                     // from a head's first byte to its end
    kMaxConnections, kMaxPerPeer, kMaxWorkers,
    1s, 4 * kMaxBodyBytes};  // a refused body still arriving, before the connection closes
constexpr auto kStreamWait = 1s;         // how often an event stream looks at the server's state
constexpr int kHeartbeatEvery = 15;      // in stream waits: a comment that finds closed peers
// The events of one wait must be sent within this, so that a reader that stopped reading
// frees its stream's thread once the connection's buffers are full.
constexpr auto kEventWriteLimit = 10s;

void sendJson(httplib::Response& res, int status, const ordered_json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, ordered_json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& text) {
  sendJson(res, status, ordered_json{{"ok", false}, {"error", text}});
}

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// One open event stream: says hello, then sends what the subscription collects, with a
// heartbeat comment when idle; ends when the hub closes (or a newer page takes its
// place) or the peer is gone.
struct StreamState {
  std::shared_ptr<EventSubscription> subscription;
  bool greeted = false;
  int idleWaits = 0;
};

bool streamEvents(StreamState& state, httplib::DataSink& sink) {
  auto write = [&](const std::string& text) { return sink.write(text.data(), text.size()); };
  if (!state.greeted) {
    state.greeted = true;
    AnswerWriteDeadline deadline(kEventWriteLimit);
    return write(": connected\n\n");
  }
  std::vector<std::string> frames = state.subscription->take(kStreamWait);
  if (state.subscription->closed()) {
    sink.done();
    return true;
  }
  if (frames.empty()) {
    if (++state.idleWaits < kHeartbeatEvery) return true;
    state.idleWaits = 0;
    frames.emplace_back(": keep-alive\n\n");
  }
  AnswerWriteDeadline deadline(kEventWriteLimit);
  for (const auto& f : frames) {
    if (!write(f)) return false;
  }
  return true;
}

}  // namespace

PageServer::PageServer(App& app, std::shared_ptr<EventHub> hub, std::string mediaKey)
    : app_(app), hub_(std::move(hub)), server_(std::make_unique<BoundedServer>(kLimits)),
      mediaKey_(std::move(mediaKey)) {
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});
  installRoutes();
}

PageServer::~PageServer() = default;

Result<int> PageServer::bind(const ListenAddress& address, const std::string& token,
                             const std::string& password) {
  int port = address.port;
  if (port == 0) {
    port = server_->bind_to_any_port(address.host);
    if (port < 0) port = 0;
  } else if (!server_->bind_to_port(address.host, port)) {
    port = 0;
  }
  if (port == 0) {
    return Error("无法监听 " + address.authority() + "（地址无效或端口已被占用）");
  }
  token_ = token;
  guard_ = std::make_unique<RequestGuard>(ListenAddress{address.host, port}, token, password);
  return port;
}

bool PageServer::listen() {
  try {
    return server_->serve();
  } catch (const std::exception& e) {
    OLOG("❌ HTTP服务出错: {}", e.what());
    return false;
  }
}

void PageServer::stop() { server_->stop(); }

void PageServer::installRoutes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts{req.path, header(req, "Host"), header(req, "Origin"), header(req, kTokenHeader),
                       header(req, "Authorization")};
    MetricsAccess metrics;
    if (req.path == kMetricsPath) {
      std::optional<std::string> queryToken;
      if (req.has_param("token")) queryToken = req.get_param_value("token");
      metrics = metricsAccess({facts.authorization, queryToken, req.remote_addr}, config::current()->serve.metricsToken);
    }
    std::optional<Refusal> refusal = metrics.refusal;
    if (!refusal && metrics.guardApplies) refusal = guard_ ? guard_->check(facts) : Refusal{503, "尚未就绪"};
    if (!refusal) {
      std::vector<std::string> lengths;
      for (std::size_t i = 0; i < req.get_header_value_count("Content-Length"); ++i) {
        lengths.push_back(req.get_header_value("Content-Length", i));
      }
      refusal = checkAnnouncedLength(lengths, kMaxBodyBytes);
    }
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    OLOG("⚠️ 已拒绝请求 {} {}: {}", log::shown(req.method), log::shown(req.path), refusal->reason);
    if (refusal->status == 401) {
      res.set_header("WWW-Authenticate", metrics.refusal ? "Bearer realm=\"Ombrix metrics\""
                                                         : "Basic realm=\"Ombrix\", charset=\"UTF-8\"");
    }
    sendError(res, refusal->status, refusal->reason);
    // A body may follow that nobody reads: the connection cannot carry another request.
    closeConnectionAfterAnswer(res);
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    auto subscription = hub_->subscribe();
    if (!subscription) {
      sendError(res, 503, "服务正在停止");
      closeConnectionAfterAnswer(res);
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto state = std::make_shared<StreamState>();
    state->subscription = subscription;
    res.set_chunked_content_provider(
        "text/event-stream",
        [state](std::size_t, httplib::DataSink& sink) { return streamEvents(*state, sink); },
        [hub = hub_, subscription](bool) { hub->unsubscribe(subscription); });
  });

  // The body is read here, whatever its framing (a length, chunks, or up to the end of
  // the connection), and reading stops at the limit.
  server_->Post(R"(/api/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    bool whole = reader([&](const char* data, std::size_t size) {
      tooLarge = body.size() + size > kMaxBodyBytes;
      if (!tooLarge) body.append(data, size);
      return !tooLarge;
    });
    if (!whole) {
      sendError(res, tooLarge ? 413 : 400,
                tooLarge ? "请求体超过上限（" + std::to_string(kMaxBodyBytes) + " 字节）" : "请求体不完整");
      closeConnectionAfterAnswer(res);
      return;
    }
    nlohmann::json args = body.empty() ? nlohmann::json::array()
                                       : nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded() || !args.is_array()) {
      sendError(res, 400, "请求体必须是参数的JSON数组");
      return;
    }
    BridgeAnswer answer = callBridge(app_, req.matches[1].str(), args);
    if (answer.ok) {
      sendJson(res, 200, ordered_json{{"ok", true}, {"result", std::move(answer.result)}});
    } else {
      sendError(res, 200, answer.error);
    }
  });

  server_->Get(std::string(kMediaPath) + "([0-9a-f]{16})", [this](const httplib::Request& req, httplib::Response& res) {
    serveRecording(app_, mediaKey_, req, res);
  });

  server_->Get(kMetricsPath, [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(app_.metricsText(), metrics::kTextContentType);
  });

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    auto file = pageFile(req.path, token_);
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    // The page holds this start's token: never kept by a cache.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(file->body), file->contentType);
  });

  server_->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    OLOG("❌ 处理请求 {} {} 时出错: {}", log::shown(req.method), log::shown(req.path), log::shown(what));
    sendError(res, 500, what);
  });
}

}  // namespace ombrix::serve
