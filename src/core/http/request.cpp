#include "core/http/request.h"

#include <nlohmann/json.hpp>

#include "core/http/http_headers.h"
#include "core/http/http_url.h"

namespace ombrix::utils {

Response Request::Send() { return Send(http::Options{}); }

Response Request::Send(const http::Options& options) {
  const http::Request outgoing = prepare();
  return packResponse(http::HttpClient(options).send(outgoing));
}

http::Request Request::prepare() {
  http::Request outgoing;
  outgoing.method = getMethod();
  outgoing.url = getUrl();
  outgoing.body = getData();  // before addHeaders: it may add Content-Type
  addHeaders(outgoing);
  return outgoing;
}

std::string Request::getMethod() const {
  std::string method = Method;
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return method;
}

std::string Request::getUrl() const {
  // Unset Params keep the query in Url, while a set but empty map removes it. If Url does not
  // parse, it is passed on unchanged.
  if (!Params) return Url;
  return http::replaceQuery(Url, http::encodeForm(*Params)).value_or(Url);
}

std::string Request::getData() {
  // The first source present wins: Body, then Data, then Json. A raw Body leaves Content-Type to
  // the caller.
  if (!Body.empty()) return Body;
  if (Data) {
    if (!Headers) Headers.emplace();
    (*Headers)["Content-Type"] = "application/x-www-form-urlencoded";
    return http::encodeForm(*Data);
  }
  if (Json) {
    if (!Headers) Headers.emplace();
    (*Headers)["Content-Type"] = "application/json";
    // Invalid UTF-8 becomes U+FFFD instead of an exception.
    return nlohmann::json(*Json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return {};
}

void Request::addHeaders(http::Request& outgoing) const {
  if (!Headers) return;
  for (const auto& [name, value] : *Headers) {
    outgoing.headers.emplace_back(http::canonicalHeaderName(name), value);
  }
}

Response Request::packResponse(http::Response&& answer) const {
  Response response;
  if (answer.statusCode == 0) {
    response.Error = std::move(answer.error);
    response.Failure = answer.failure;
    return response;
  }
  response.Content.assign(answer.body.begin(), answer.body.end());
  response.Text = std::move(answer.body);
  response.StatusCode = answer.statusCode;
  // The second blank-separated piece of "<code> <reason phrase>".
  const std::string status = std::to_string(answer.statusCode) + " " + answer.reason;
  const auto first = status.find(' ');
  const auto second = status.find(' ', first + 1);
  response.Reason = status.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                         : second - first - 1);
  response.Elapsed = answer.elapsed;
  response.Headers = std::move(answer.headers);
  return response;
}

}  // namespace ombrix::utils
