#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace ombrix::serve {

// Where the headless front end listens.
struct ListenAddress {
  std::string host;  // "127.0.0.1", "::1" (no brackets), "0.0.0.0", "localhost", a name
  int port = 0;      // 0: a free port chosen when binding

  // "HOST:PORT", IPv6 in brackets: the form of a Host header and of the page's origin.
  [[nodiscard]] std::string authority() const;
};

// Reads "HOST:PORT" or "[IPv6]:PORT".
[[nodiscard]] Result<ListenAddress> parseListenAddress(std::string_view text);

// Reads a port number 0..65535.
[[nodiscard]] Result<int> parsePort(std::string_view text);

// 127.0.0.0/8, ::1 and localhost: reachable from this machine only.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// 0.0.0.0 and ::, every address of the machine.
[[nodiscard]] bool isWildcardHost(std::string_view host);

// A literal IPv4 or IPv6 address rather than a name (which DNS could rebind).
[[nodiscard]] bool isAddressLiteral(std::string_view host);

}  // namespace ombrix::serve
