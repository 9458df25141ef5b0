#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/http/http_client.h"
#include "core/http/http_headers.h"
#include "platform/tls_trust.h"

namespace ombrix::http::detail {

// One request and its one answer: no redirect handling here, that is the client's loop.
struct Answer {
  int status = 0;  // 0: no usable answer arrived
  std::string reason;
  HeaderLines headers;
  std::string body;
  std::chrono::steady_clock::time_point headAt;  // when the answer's head was complete
  std::string error;                             // empty when the transfer ran to its end
  Failure failure;
};

// Everything a transfer needs besides the request; all of it outlives the call.
struct TransferSetup {
  const Options& options;
  const config::NetworkSettings& network;
  const platform::ExtraTrust& trust;
};

// `request.url` must already be an absolute, normalised address.
[[nodiscard]] Answer transfer(const Request& request, const TransferSetup& setup);

}  // namespace ombrix::http::detail
