#pragma once

#include <string>

#include <curl/curl.h>

#include "core/http/http_curl.h"
#include "core/http/http_transfer.h"

namespace ombrix::http::detail {

// What a handle's route refers to while it connects; it must outlive the handle.
struct RouteHold {
  StringList connectTo;
  std::string proxy;
};

// The way every connection of ours goes, whatever it carries: the [network] connect-to
// entries, the caller's or the configured proxy (none for a direct read), the extra
// trusted certificates, and the peer's certificate and name checked. False when the
// handle could not take it.
[[nodiscard]] bool applyRoute(CURL* easy, const TransferSetup& setup, RouteHold& hold);

}  // namespace ombrix::http::detail
