/*
 * Picks the rule for a metrics request, the peer's address when no token is configured and the
 * token otherwise, and tells PageServer's pre-routing handler whether the RequestGuard must still
 * run.
 */
#include "frontends/serve/metrics_access.h"

#include <algorithm>
#include <cctype>

#include "frontends/serve/listen_address.h"

namespace ombrix::serve {

namespace {

// The token of "Bearer <token>" (the scheme in any case); nullopt for another scheme.
std::optional<std::string_view> bearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer ";
  if (authorization.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) return std::nullopt;
  }
  std::string_view token = authorization.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // This may be empty: "Bearer" followed by two spaces still counts as a token given, so it is
  // compared rather than answered with 401.
  return token;
}

}  // namespace

bool isLoopbackPeer(std::string_view peer) {
  constexpr std::string_view kMapped = "::ffff:";
  if (peer.size() > kMapped.size()) {
    std::string head(peer.substr(0, kMapped.size()));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (head == kMapped) peer.remove_prefix(kMapped.size());
  }
  // isLoopbackHost also accepts the name localhost, but a peer must be an address.
  return peer != "localhost" && isLoopbackHost(peer);
}

MetricsAccess metricsAccess(const MetricsRequest& request, const std::string& metricsToken) {
  if (metricsToken.empty()) {
    if (isLoopbackPeer(request.peer)) return {};
    return {Refusal{403, "指标只对本机开放（未设置 metrics_token）"}, true};
  }
  std::optional<std::string_view> given;
  if (request.authorization) given = bearerToken(*request.authorization);
  // The query token counts only when the header yields no bearer token.
  if (!given && request.queryToken) given = *request.queryToken;
  if (!given) return {Refusal{401, "需要指标令牌"}, false};
  if (!secretsEqual(*given, metricsToken)) return {Refusal{403, "指标令牌错误"}, false};
  return {std::nullopt, false};
}

}  // namespace ombrix::serve
