#include "core/http/curl_route.h"

#include <optional>

namespace ombrix::http::detail {

bool applyRoute(CURL* easy, const TransferSetup& setup, RouteHold& hold) {
  bool ok = true;
  auto set = [&](auto option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  // The extra CA certificates are added per TLS context; a cached, shared store must
  // not pick them up or hide them.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  for (const auto& entry : setup.network.connectTo) ok = ok && hold.connectTo.append(entry.text());
  if (hold.connectTo.get() != nullptr) set(CURLOPT_CONNECT_TO, hold.connectTo.get());
  // The caller's proxy, else the first of [network] proxy/proxies, unless the caller
  // reads past them (the streams' CDN). Without any, libcurl's own reading of the
  // environment's proxy stays as it was.
  const Options& options = setup.options;
  const std::optional<config::ProxyAddress> configured = setup.network.firstProxy();
  if (configured || !options.proxy.empty()) {
    if (!options.direct) hold.proxy = options.proxy.empty() ? configured->forCurl() : options.proxy;
    set(CURLOPT_PROXY, hold.proxy.c_str());  // "": none, whatever the environment says
    set(CURLOPT_NOPROXY, "");
  }
  return ok && setup.trust.attachTo(easy);
}

}  // namespace ombrix::http::detail
