#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http/http_client.h"
#include "core/http/http_headers.h"

namespace ombrix::http {

struct WebSocketRequest {
  std::string url;      // ws:// or wss://
  HeaderLines headers;  // sent with the handshake besides its own (Origin, Cookie, ...)
  // The connect, the TLS handshake and the upgrade's answer, all together.
  std::chrono::milliseconds openLimit{std::chrono::seconds(15)};
  // The connection's proxy and its direct reading, as for an HTTP request.
  Options route;
  // A message beyond this size closes the connection.
  std::size_t maxMessageBytes = std::size_t{16} << 20;
};

struct WebSocketOpen;

// One WebSocket connection of a client (RFC 6455) over libcurl's connection: the same
// route as every HTTP request of ours (the [network] connect-to entries, the proxy, the
// extra trusted certificates, checks on). One thread uses it at a time.
class WebSocket {
 public:
  struct Received {
    enum class Kind {
      kMessage,  // `data`: one whole message, its fragments joined
      kTimeout,  // nothing whole arrived by the deadline
      kClosed,   // the peer closed, the connection broke or sent what is no frame: `why`
    };
    Kind kind = Kind::kTimeout;
    std::string data;
    bool binary = true;
    std::string why;
  };

  // Says goodbye with a close frame when the connection is still open.
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Waits until `deadline` for a message; answers the peer's pings on the way, and its
  // close with a close.
  [[nodiscard]] Received receive(std::chrono::steady_clock::time_point deadline);
  // Sends one message in one frame.
  [[nodiscard]] Status send(std::string_view data, bool binary = true);

  struct Connection;  // libcurl's handle and what it refers to

 private:
  friend WebSocketOpen openWebSocket(const WebSocketRequest& request);
  explicit WebSocket(std::unique_ptr<Connection> connection);
  Received closedBy(std::string why);

  std::unique_ptr<Connection> connection_;
  std::string message_;  // the fragments of a message so far
  bool messageBinary_ = true;
  bool inMessage_ = false;
  bool closed_ = false;
};

// How an opening went: `socket` when the server switched protocols; otherwise the
// server's answer (`status` 0 when none came) and why.
struct WebSocketOpen {
  std::unique_ptr<WebSocket> socket;
  int status = 0;
  std::string answer;  // the answer's head and the start of its body, when it refused
  std::string why;
};

// Connects and upgrades. Never throws.
[[nodiscard]] WebSocketOpen openWebSocket(const WebSocketRequest& request);

}  // namespace ombrix::http
