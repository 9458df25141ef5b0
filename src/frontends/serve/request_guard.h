#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "frontends/serve/listen_address.h"

namespace ombrix::serve {

// The parts of a request the guard looks at; a header that was not sent is nullopt.
struct RequestFacts {
  std::string path;
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> token;          // X-Ombrix-Token
  std::optional<std::string> authorization;  // HTTP Basic, when a password is set
};

// Why a request is refused: the HTTP status and a reason for the log and the answer
// (never a secret).
struct Refusal {
  int status = 403;
  std::string reason;
};

// The header that carries the session token.
inline constexpr const char* kTokenHeader = "X-Ombrix-Token";

// The server's defences, decided per request before any route runs:
// - DNS rebinding: the Host header must name the address served (for loopback also
//   localhost / 127.0.0.1 / [::1]; for a wildcard address any address literal, which no
//   DNS answer can rebind).
// - a password, when set: every request, the page included, carries it (HTTP Basic).
// - cross-site requests: /api requests need the per-start session token, and an Origin
//   header, when sent, must be the page's own origin.
class RequestGuard {
 public:
  RequestGuard(const ListenAddress& served, std::string token, std::string password);

  [[nodiscard]] std::optional<Refusal> check(const RequestFacts& request) const;

  [[nodiscard]] bool hostAllowed(std::string_view host) const;

 private:
  [[nodiscard]] bool passwordMatches(const std::optional<std::string>& authorization) const;

  std::set<std::string> hosts_;  // lower-case "host:port" forms accepted
  int port_;
  bool anyAddressLiteral_;
  std::string token_;
  std::string password_;
};

// Equality of two secrets in time that depends on neither their content nor their length.
[[nodiscard]] bool secretsEqual(std::string_view a, std::string_view b);

// Standard base64 decoding; nullopt on a malformed text.
[[nodiscard]] std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace ombrix::serve
