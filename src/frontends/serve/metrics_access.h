#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frontends/serve/request_guard.h"

namespace ombrix::serve {

// The path of the Prometheus metrics.
inline constexpr const char* kMetricsPath = "/metrics";

// What a request for the metrics brings.
struct MetricsRequest {
  std::optional<std::string> authorization;  // the Authorization header
  std::optional<std::string> queryToken;     // ?token=
  std::string peer;                          // the peer's address
};

// Who may read the metrics. With a metrics token set, whoever sends it, as a bearer token
// or ?token= (compared in constant time): the request is then served without the
// RequestGuard, since a scraper names the server as it likes and no page of another site
// can know the token; a request without it is refused with 401, one with a wrong token
// with 403. Without a token set, only loopback peers (403 for the others), and the
// guard's Host and password checks apply as to any request.
struct MetricsAccess {
  std::optional<Refusal> refusal;
  bool guardApplies = true;
};
[[nodiscard]] MetricsAccess metricsAccess(const MetricsRequest& request, const std::string& metricsToken);

// Whether a peer's address is a loopback one (IPv4-mapped forms included).
[[nodiscard]] bool isLoopbackPeer(std::string_view peer);

}  // namespace ombrix::serve
