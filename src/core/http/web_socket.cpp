#include "core/http/web_socket.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>

#include "core/config/config.h"
#include "core/http/curl_route.h"
#include "core/http/http_curl.h"
#include "core/http/web_socket_frame.h"
#include "core/utils/base64.h"
#include "platform/socket_io.h"
#include "platform/tls_trust.h"

namespace ombrix::http {

using Clock = std::chrono::steady_clock;

struct WebSocket::Connection {
  explicit Connection(const std::string& caFile) : trust(caFile) {}

  platform::ExtraTrust trust;
  detail::RouteHold route;
  detail::EasyHandle easy;
  platform::SocketHandle socket = -1;
  std::string buffer;  // what arrived and is not yet read as frames
  std::size_t maxMessage = 0;
};

namespace {

// A handshake's answer head beyond this is no server's.
constexpr std::size_t kMaxHead = 64 * 1024;
// Of a refusal's body, enough to tell why.
constexpr std::size_t kRefusalBody = 4096;
constexpr auto kRefusalBodyWait = std::chrono::seconds(2);
// A send the peer takes nothing of for this long has failed.
constexpr auto kSendLimit = std::chrono::seconds(15);
// The goodbye of a connection being let go is not waited for long.
constexpr auto kGoodbyeLimit = std::chrono::seconds(1);
constexpr std::uint16_t kNormalClosure = 1000;
constexpr std::uint16_t kProtocolError = 1002;

// How often a wait for the handshake's answer looks at the caller's cancel.
constexpr auto kCancelLook = std::chrono::milliseconds(250);

enum class Fill { kMore, kTimeout, kClosed };

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
}

// Reads what the connection has by `deadline`, appending it to its buffer.
Fill fill(WebSocket::Connection& c, Clock::time_point deadline, std::string& why) {
  std::array<char, 16384> chunk{};
  for (;;) {
    std::size_t n = 0;
    const CURLcode rc = curl_easy_recv(c.easy.get(), chunk.data(), chunk.size(), &n);
    if (rc == CURLE_OK) {
      if (n == 0) {
        why = "the connection was closed";
        return Fill::kClosed;
      }
      c.buffer.append(chunk.data(), n);
      return Fill::kMore;
    }
    if (rc != CURLE_AGAIN) {
      why = curl_easy_strerror(rc);
      return Fill::kClosed;
    }
    const auto now = Clock::now();
    if (now >= deadline) return Fill::kTimeout;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    if (platform::waitReadable(c.socket, wait) == platform::SocketWait::kFailed) {
      why = "the connection could not be waited on";
      return Fill::kClosed;
    }
  }
}

Status sendAll(WebSocket::Connection& c, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    std::size_t n = 0;
    const CURLcode rc = curl_easy_send(c.easy.get(), bytes.data(), bytes.size(), &n);
    if (rc == CURLE_OK) {
      bytes.remove_prefix(n);
      continue;
    }
    if (rc != CURLE_AGAIN) return Error(curl_easy_strerror(rc));
    const auto now = Clock::now();
    if (now >= deadline) return Error("the peer takes nothing");
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    if (platform::waitWritable(c.socket, wait) == platform::SocketWait::kFailed) {
      return Error("the connection could not be waited on");
    }
  }
  return std::nullopt;
}

template <std::size_t N>
std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) {
    // Never expected; a fixed mask still makes a valid frame.
    bytes.fill(0x5a);
  }
  return bytes;
}

Status sendFrame(WebSocket::Connection& c, WebSocketOpcode opcode, std::string_view payload,
                 std::chrono::steady_clock::duration limit) {
  return sendAll(c, encodeClientFrame(opcode, payload, randomBytes<4>()), Clock::now() + limit);
}

std::string closePayload(std::uint16_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

// The parts of a ws:// or wss:// address that the handshake needs.
struct Target {
  std::string connectUrl;  // the same address as http:// or https://, for libcurl
  std::string host;        // as the Host header names it
  std::string resource;    // path and query
};

std::optional<Target> targetOf(const std::string& url) {
  Target t;
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    t.connectUrl = "https://" + url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    t.connectUrl = "http://" + url.substr(5);
  } else {
    return std::nullopt;
  }
  detail::UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, t.connectUrl.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK) return false;
    detail::CurlText owned(text);
    out = text;
    return true;
  };
  std::string port;
  std::string query;
  if (!part(CURLUPART_HOST, t.host) || !part(CURLUPART_PATH, t.resource)) return std::nullopt;
  if (part(CURLUPART_PORT, port)) t.host += ":" + port;
  if (part(CURLUPART_QUERY, query)) t.resource += "?" + query;
  return t;
}

std::optional<std::string> headerOf(const HeaderLines& headers, std::string_view canonicalName) {
  for (const auto& [name, value] : headers) {
    if (canonicalHeaderName(name) == canonicalName) return value;
  }
  return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// The answer's head as ResponseHead reads it, from its text.
ResponseHead readHead(std::string_view text) {
  ResponseHead head;
  while (!text.empty()) {
    const auto end = text.find("\r\n");
    const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 2);
    head.addLine(line);
    text.remove_prefix(line.size());
  }
  return head;
}

}  // namespace

WebSocket::WebSocket(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

WebSocket::~WebSocket() {
  if (!closed_) (void)sendFrame(*connection_, WebSocketOpcode::kClose, closePayload(kNormalClosure), kGoodbyeLimit);
}

WebSocket::Received WebSocket::closedBy(std::string why) {
  closed_ = true;
  Received r;
  r.kind = Received::Kind::kClosed;
  r.why = std::move(why);
  return r;
}

WebSocket::Received WebSocket::receive(Clock::time_point deadline) {
  if (closed_) return closedBy("the connection is closed");
  Connection& c = *connection_;
  for (;;) {
    FrameRead read = readServerFrame(c.buffer, c.maxMessage);
    if (read.state == FrameRead::State::kBroken) {
      (void)sendFrame(c, WebSocketOpcode::kClose, closePayload(kProtocolError), kGoodbyeLimit);
      return closedBy(read.why);
    }
    if (read.state == FrameRead::State::kIncomplete) {
      std::string why;
      const Fill filled = fill(c, deadline, why);
      if (filled == Fill::kTimeout) return {};
      if (filled == Fill::kClosed) return closedBy(why);
      continue;
    }
    c.buffer.erase(0, read.used);
    WebSocketFrame& frame = read.frame;
    switch (frame.opcode) {
      case WebSocketOpcode::kPing:
        if (auto e = sendFrame(c, WebSocketOpcode::kPong, frame.payload, kSendLimit)) return closedBy(e->message());
        continue;
      case WebSocketOpcode::kPong:
        continue;
      case WebSocketOpcode::kClose: {
        int code = frame.payload.size() >= 2 ? (static_cast<unsigned char>(frame.payload[0]) << 8) |
                                                   static_cast<unsigned char>(frame.payload[1])
                                             : 0;
        (void)sendFrame(c, WebSocketOpcode::kClose, frame.payload.substr(0, 2), kGoodbyeLimit);
        return closedBy("the peer closed the connection (" + std::to_string(code) + ")");
      }
      case WebSocketOpcode::kText:
      case WebSocketOpcode::kBinary:
        if (inMessage_) return closedBy("a new message inside a fragmented one");
        message_ = std::move(frame.payload);
        messageBinary_ = frame.opcode == WebSocketOpcode::kBinary;
        break;
      case WebSocketOpcode::kContinuation:
        if (!inMessage_) return closedBy("a continuation outside a message");
        if (message_.size() + frame.payload.size() > c.maxMessage) return closedBy("a message too large");
        message_ += frame.payload;
        break;
    }
    inMessage_ = !frame.fin;
    if (inMessage_) continue;
    Received r;
    r.kind = Received::Kind::kMessage;
    r.data = std::move(message_);
    r.binary = messageBinary_;
    message_.clear();
    return r;
  }
}

Status WebSocket::send(std::string_view data, bool binary) {
  if (closed_) return Error("the connection is closed");
  if (auto e = sendFrame(*connection_, binary ? WebSocketOpcode::kBinary : WebSocketOpcode::kText, data, kSendLimit)) {
    closed_ = true;
    return e;
  }
  return std::nullopt;
}

WebSocketOpen openWebSocket(const WebSocketRequest& request) {
  WebSocketOpen out;
  const std::optional<Target> target = targetOf(request.url);
  if (!target) {
    out.why = "not a WebSocket address";
    return out;
  }
  for (const auto& [name, value] : request.headers) {
    if (!isHeaderToken(name) || !isSafeHeaderValue(value)) {
      out.why = "invalid header: " + name;
      return out;
    }
  }
  if (!detail::ensureCurlReady()) {
    out.why = "libcurl could not be initialised";
    return out;
  }
  const auto deadline = Clock::now() + request.openLimit;
  const std::shared_ptr<const config::Config> settings = config::current();
  auto c = std::make_unique<WebSocket::Connection>(settings->network.caFile);
  c->maxMessage = request.maxMessageBytes;
  c->easy.reset(curl_easy_init());
  if (!c->easy) {
    out.why = "libcurl could not create a handle";
    return out;
  }
  CURL* h = c->easy.get();
  char errorText[CURL_ERROR_SIZE] = {};
  bool ok = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  auto set = [&](auto option, auto value) {
    ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, target->connectUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_CONNECT_ONLY, 1L);  // the connection and TLS; the upgrade is ours
  set(CURLOPT_HTTPPROXYTUNNEL, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.openLimit.count()));
  const std::function<bool()>* cancelled = request.route.cancelled ? &request.route.cancelled : nullptr;
  if (cancelled != nullptr) {
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(cancelled)));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  const detail::TransferSetup setup{request.route, settings->network, c->trust};
  ok = ok && detail::applyRoute(h, setup, c->route);
  if (!ok) {
    out.why = "the connection could not be set up";
    return out;
  }
  if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
    out.why = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    return out;
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    out.why = "no connection";
    return out;
  }
  c->socket = static_cast<platform::SocketHandle>(socket);

  const auto keyBytes = randomBytes<16>();
  const std::string key = utils::base64(std::string_view(reinterpret_cast<const char*>(keyBytes.data()), keyBytes.size()));
  std::string handshake = "GET " + target->resource + " HTTP/1.1\r\nHost: " + target->host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : request.headers) handshake += name + ": " + value + "\r\n";
  handshake += "\r\n";
  if (auto e = sendAll(*c, handshake, deadline)) {
    out.why = "the handshake could not be sent: " + e->message();
    return out;
  }
  std::size_t headEnd = std::string::npos;
  while ((headEnd = c->buffer.find("\r\n\r\n")) == std::string::npos) {
    if (c->buffer.size() > kMaxHead) {
      out.why = "the handshake's answer has no end";
      return out;
    }
    if (cancelled != nullptr && (*cancelled)()) {
      out.why = "cancelled";
      return out;
    }
    std::string why;
    const Fill filled = fill(*c, std::min(deadline, Clock::now() + kCancelLook), why);
    if (filled == Fill::kTimeout && Clock::now() < deadline) continue;
    if (filled == Fill::kTimeout) why = "no answer to the handshake in time";
    if (filled != Fill::kMore) {
      out.why = why;
      return out;
    }
  }
  const std::string headText = c->buffer.substr(0, headEnd + 4);
  c->buffer.erase(0, headEnd + 4);
  const ResponseHead head = readHead(headText);
  out.status = head.status();
  if (out.status != 101) {
    // The start of its body tells a refusal of this client from a passing fault.
    const auto bodyDeadline = std::min(deadline, Clock::now() + kRefusalBodyWait);
    const auto length = headerOf(head.headers(), "Content-Length");
    const std::size_t wanted =
        std::min<std::size_t>(kRefusalBody, length ? std::strtoull(length->c_str(), nullptr, 10) : kRefusalBody);
    std::string why;
    while (c->buffer.size() < wanted && fill(*c, bodyDeadline, why) == Fill::kMore) {
    }
    out.answer = headText + c->buffer.substr(0, kRefusalBody);
    out.why = "the server answered " + std::to_string(out.status) + " instead of switching protocols";
    return out;
  }
  const auto upgrade = headerOf(head.headers(), "Upgrade");
  if (!upgrade || !equalsIgnoringCase(*upgrade, "websocket")) {
    out.why = "the server switched to another protocol";
    return out;
  }
  if (headerOf(head.headers(), "Sec-Websocket-Accept") != webSocketAccept(key)) {
    out.why = "the server's Sec-WebSocket-Accept does not match";
    return out;
  }
  out.socket.reset(new WebSocket(std::move(c)));
  return out;
}

}  // namespace ombrix::http
