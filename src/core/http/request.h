#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.h"

namespace ombrix::utils {

// What Send hands back. When no answer arrived the status is 0 and only Error is set.
struct Response {
  int StatusCode = 0;
  std::string Reason;   // first word of the reason phrase: "OK", "Not" for "Not Found"
  double Elapsed = 0;   // seconds until the final answer's head arrived
  std::vector<std::uint8_t> Content;  // the body after transparent decompression
  std::string Text;                   // the same bytes as text, unconverted
  std::map<std::string, std::string> Headers;  // canonical names, repeats joined by ";"
  std::string Error;  // why no answer arrived (status 0), for diagnostics only
  http::Failure Failure;  // where it broke off, for callers that judge a failure
};

// A plain HTTP request, filled by the caller; every member may stay empty. Redirects
// are followed (a chain of at most ten requests), there is no cookie store and nothing
// is logged. A Request must not be sent from two threads at once: Send may write
// Content-Type into Headers.
struct Request {
  std::string Method;  // upper-cased before use; empty means GET
  std::string Url;
  std::optional<std::map<std::string, std::string>> Params;  // replaces the Url's query
  std::optional<std::map<std::string, std::string>> Headers;
  std::optional<std::map<std::string, std::string>> Data;  // form body
  std::optional<std::map<std::string, std::string>> Json;  // JSON object body
  std::string Body;                                         // raw body, wins over the others

  // Performs the request with the default limits (connect 10 s, each request 30 s).
  [[nodiscard]] Response Send();
  // The same with other client options, e.g. a shorter time limit.
  [[nodiscard]] Response Send(const http::Options& options);

 private:
  [[nodiscard]] http::Request prepare();
  [[nodiscard]] std::string getMethod() const;
  [[nodiscard]] std::string getUrl() const;
  [[nodiscard]] std::string getData();
  void addHeaders(http::Request& outgoing) const;
  [[nodiscard]] Response packResponse(http::Response&& answer) const;
};

}  // namespace ombrix::utils
