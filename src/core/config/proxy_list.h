#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/config/proxy_address.h"

namespace ombrix::config {

// The addresses of [network] proxies: separated by commas and/or blanks. Each one that
// cannot be read counts in `rejected` (its place in the list, from 1: the text itself
// may carry a password); an address given twice (same scheme, host and port) is kept once.
[[nodiscard]] std::vector<ProxyAddress> parseProxyList(const std::string& text, std::vector<int>* rejected = nullptr);

// What tells two addresses apart: scheme, host and port, without the credentials (a
// changed password is the same address).
[[nodiscard]] std::string proxyKey(const ProxyAddress& address);

// `first` (when given) and then `more`, each address once.
[[nodiscard]] std::vector<ProxyAddress> proxyUnion(const std::optional<ProxyAddress>& first,
                                                   const std::vector<ProxyAddress>& more);

}  // namespace ombrix::config
