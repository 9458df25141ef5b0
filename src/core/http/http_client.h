#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "core/http/http_headers.h"

namespace ombrix::http {

// One outgoing request. Header names are sent as given; one line per entry.
struct Request {
  std::string method = "GET";
  std::string url;
  HeaderLines headers;
  std::string body;
};

// Where an exchange that got no whole answer broke off, as libcurl tells it: callers
// that read meaning into a failure (a peer refusing us) need more than its text.
enum class FailureStage {
  kNone,          // it did not break off
  kConnect,       // before a connection: the name, the route, a refusal, the connect limit
  kTlsHandshake,  // connected, but TLS was not set up (CURLE_SSL_CONNECT_ERROR)
  kTransfer,      // after the set-up: sending the request or receiving the answer
  kTimeLimit,     // the connect or the request time limit passed
  kOther,         // the caller's cancel, a bad address, a body too large
};

struct Failure {
  FailureStage stage = FailureStage::kNone;
  bool reset = false;  // the peer reset the connection
};

// The answer that ended an exchange (or the failure that ended it).
struct Response {
  int statusCode = 0;  // 0 when no answer arrived
  std::string reason;  // the reason phrase, or the standard one when the answer had none
  std::map<std::string, std::string> headers;  // canonical names, repeats joined with ";"
  std::string body;                            // after transparent decompression
  double elapsed = 0;  // seconds from the first request until this answer's head arrived
  std::string url;     // the address of the request that received this answer
  std::string error;   // why the exchange failed or was cut short, for diagnostics only
  Failure failure;     // the same for callers that judge it
};

// What a redirect hook sees: the redirect answer, body included, and where it leads.
struct RedirectStep {
  const Response& response;
  const std::string& nextUrl;  // resolved against response.url
  int requestsMade;            // in this chain so far, at least 1
};

enum class RedirectAction { Follow, Stop };

struct Options {
  // Limits for each request of a redirect chain.
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // The redirect chain: at most this many requests; when the last one's answer is itself
  // a redirect, that answer is the result with an empty body.
  int maxRequests = 10;
  // Called before each redirect would be followed; Stop makes that redirect answer, with
  // its body, the result. It also sees the redirect that ends a full chain, where Follow
  // cannot extend the chain. Runs on the calling thread.
  std::function<RedirectAction(const RedirectStep&)> beforeRedirect;
  // Polled while a request is under way (and between requests); true abandons the
  // exchange, which then ends with status 0.
  std::function<bool()> cancelled;
  // A body beyond this size is cut off there; the exchange keeps what arrived.
  std::size_t maxBodyBytes = std::size_t{64} << 20;
  // Past the [network] proxy: a read of the streams' CDN, which ffmpeg reads directly too.
  bool direct = false;
  // The proxy this request goes through (a streamer's address of [network] proxies, as
  // libcurl takes it, credentials included: never logged); empty: the first address of
  // [network] proxy/proxies, or none.
  std::string proxy;
};

// A plain HTTP(S) client. Every exchange uses a fresh curl handle: no connection reuse,
// no cookie store, no state between calls, so one client may serve many threads. The
// [network] settings (connect-to entries, the extra CA file) of the current
// configuration apply to every request; certificate checks are never turned off.
class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(Options options) : options_(std::move(options)) {}

  // Performs `request`, following redirects. Never throws; a failure before any answer
  // gives status 0 and the reason in `error`.
  [[nodiscard]] Response send(const Request& request) const;

  [[nodiscard]] const Options& options() const { return options_; }

 private:
  Options options_;
};

}  // namespace ombrix::http
