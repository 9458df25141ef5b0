#pragma once

#include <optional>
#include <string>

#include "core/config/config.h"

namespace ombrix {

// How ffmpeg reads a streamer's stream: through `proxy` (the streamer's address) when
// [network] proxy_streams asks for it and the address is an http:// one (ffmpeg's
// -http_proxy takes no other kind: an https:// or socks5h:// address is read past, the
// stream directly, and `note` says so for the log); else directly.
struct StreamProxy {
  std::string httpProxy;  // for -http_proxy, credentials included; empty: direct
  std::string note;       // one line for the log, empty when there is nothing to say
};

[[nodiscard]] StreamProxy streamProxyFor(const config::NetworkSettings& network,
                                         const std::optional<config::ProxyAddress>& proxy);

}  // namespace ombrix
