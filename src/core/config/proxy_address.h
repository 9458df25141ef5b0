#pragma once

#include <optional>
#include <string>

namespace ombrix::config {

// A proxy address of [network] proxy: scheme, optional credentials, host and port.
struct ProxyAddress {
  std::string scheme;  // "http", "https" or "socks5h"
  std::string user;    // with the password: never logged
  std::string password;
  std::string host;
  std::string port;

  // As libcurl takes it: the whole address, credentials included.
  [[nodiscard]] std::string forCurl() const;
  // As Chromium's --proxy-server takes it: no credentials (it has no way to take them),
  // socks5h as socks5 (Chromium lets a SOCKS5 proxy resolve names itself).
  [[nodiscard]] std::string forChromium() const;
  // For the log and the page: the credentials as "***".
  [[nodiscard]] std::string shown() const;
};

// Reads "scheme://[user[:password]@]host:port[/]"; nothing for any other text (another
// scheme, no port, a path).
[[nodiscard]] std::optional<ProxyAddress> parseProxyAddress(const std::string& text);

}  // namespace ombrix::config
