#include "core/http/http_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "core/config/config.h"
#include "platform/tls_trust.h"
#include "core/http/http_transfer.h"
#include "core/http/http_url.h"

namespace ombrix::http {
namespace {

using Clock = std::chrono::steady_clock;

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

void dropHeaders(HeaderLines& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    const std::string name = canonicalHeaderName(header.first);
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

// The first value of a header, as a redirect takes only one target.
std::optional<std::string> firstValue(const HeaderLines& headers, std::string_view canonicalName) {
  for (const auto& [name, value] : headers) {
    if (canonicalHeaderName(name) == canonicalName) return value;
  }
  return std::nullopt;
}

Response failure(std::string url, std::string why, Failure stage = {FailureStage::kOther, false}) {
  Response response;
  response.url = std::move(url);
  response.error = std::move(why);
  response.failure = stage;
  return response;
}

Response toResponse(detail::Answer&& answer, Clock::time_point start, const std::string& url) {
  if (answer.status == 0) return failure(url, std::move(answer.error), answer.failure);
  Response response;
  response.statusCode = answer.status;
  response.reason = std::move(answer.reason);
  response.headers = joinHeaders(answer.headers);
  // curl decoded the body, so the encoding and the encoded length no longer describe it.
  auto encoding = response.headers.find("Content-Encoding");
  if (!answer.body.empty() && encoding != response.headers.end() &&
      !equalsIgnoringCase(encoding->second, "identity")) {
    response.headers.erase(encoding);
    response.headers.erase("Content-Length");
  }
  response.body = std::move(answer.body);
  response.elapsed = std::chrono::duration<double>(answer.headAt - start).count();
  response.url = url;
  response.error = std::move(answer.error);
  response.failure = answer.failure;
  return response;
}

// The request that follows a redirect answer, the way browsers do it: 301/302/303 turn
// into a GET without body (HEAD stays HEAD), 307/308 repeat method and body.
Request redirected(const Request& current, int status, const std::string& nextUrl) {
  Request next = current;
  next.url = nextUrl;
  if (status == 301 || status == 302 || status == 303) {
    if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
    next.body.clear();
    dropHeaders(next.headers, {"Content-Type", "Content-Length"});
  }
  // Credentials meant for one host are not handed to another.
  if (!equalsIgnoringCase(hostOf(current.url), hostOf(nextUrl))) {
    dropHeaders(next.headers,
                {"Authorization", "Proxy-Authorization", "Www-Authenticate", "Cookie", "Cookie2"});
  }
  return next;
}

}  // namespace

Response HttpClient::send(const Request& request) const {
  // One snapshot of the settings for the whole chain.
  const std::shared_ptr<const config::Config> settings = config::current();
  const platform::ExtraTrust trust(settings->network.caFile);
  const detail::TransferSetup setup{options_, settings->network, trust};

  const std::optional<std::string> url = normaliseUrl(request.url);
  if (!url) return failure(request.url, "not an absolute address");
  Request current = request;
  current.url = *url;
  if (current.method.empty()) current.method = "GET";

  const Clock::time_point start = Clock::now();
  for (int made = 1;; ++made) {
    if (options_.cancelled && options_.cancelled()) return failure(current.url, "cancelled");
    detail::Answer answer = detail::transfer(current, setup);
    const std::optional<std::string> location = firstValue(answer.headers, "Location");
    Response response = toResponse(std::move(answer), start, current.url);
    // A failed or cut-short answer is not followed: its Location may be all that came.
    if (response.statusCode == 0 || !response.error.empty()) return response;
    if (!isFollowedRedirect(response.statusCode) || !location || location->empty()) {
      return response;
    }
    const std::optional<std::string> next = resolveReference(current.url, *location);
    if (!next) return response;
    if (options_.beforeRedirect &&
        options_.beforeRedirect(RedirectStep{response, *next, made}) == RedirectAction::Stop) {
      return response;
    }
    if (made >= options_.maxRequests) {
      response.body.clear();  // the chain ends on a redirect that was not followed
      return response;
    }
    current = redirected(current, response.statusCode, *next);
  }
}

}  // namespace ombrix::http
