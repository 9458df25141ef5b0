#include "core/http/http_transfer.h"

#include <string_view>

#include "core/http/curl_route.h"
#include "core/http/http_curl.h"
#include "platform/socket_io.h"

namespace ombrix::http::detail {
namespace {

bool hasHeader(const HeaderLines& headers, std::string_view canonicalName) {
  for (const auto& [name, value] : headers) {
    if (canonicalHeaderName(name) == canonicalName) return true;
  }
  return false;
}

// State the callbacks write into while curl_easy_perform runs on this thread.
struct Sink {
  ResponseHead head;
  std::chrono::steady_clock::time_point headAt;
  bool headStamped = false;
  std::string body;
  std::size_t maxBody = 0;
  bool bodyCut = false;
  const std::function<bool()>* cancelled = nullptr;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  sink->head.addLine(std::string_view(data, bytes));
  if (sink->head.complete() && !sink->headStamped) {
    sink->headAt = std::chrono::steady_clock::now();
    sink->headStamped = true;
  }
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  const size_t room = sink->maxBody - sink->body.size();
  if (bytes > room) {
    sink->body.append(data, room);
    sink->bodyCut = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR; what fits is kept
  }
  sink->body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  return (*sink->cancelled)() ? 1 : 0;
}

FailureStage stageOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return FailureStage::kNone;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FailureStage::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
      return FailureStage::kTlsHandshake;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FailureStage::kTransfer;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureStage::kTimeLimit;
    default:
      return FailureStage::kOther;
  }
}

// The system's error code is the surer sign; the text is what libcurl wrote first, which
// names the reset where the TLS layer's own error would not.
bool peerReset(CURL* easy, std::string_view text) {
  long code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &code) == CURLE_OK && platform::isConnectionReset(code)) {
    return true;
  }
  return text.find("reset by peer") != std::string_view::npos ||
         text.find("Connection reset") != std::string_view::npos;
}

Answer failure(std::string why) {
  Answer answer;
  answer.error = std::move(why);
  answer.failure.stage = FailureStage::kOther;
  return answer;
}

// Sets the method and body. curl would add "Content-Type: application/x-www-form-
// urlencoded" and "Expect: 100-continue" to a request with a body; the caller's headers
// decide instead, so both are blanked unless the caller set them.
bool setMethodAndBody(CURL* easy, const Request& request, StringList& lines) {
  const std::string& method = request.method.empty() ? std::string("GET") : request.method;
  bool ok = true;
  if (method == "HEAD") {
    ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    // These methods announce an empty body as "Content-Length: 0"; servers insist on it.
    ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body.size())) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    if (ok && method != "POST") {
      ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    }
    if (ok && !hasHeader(request.headers, "Content-Type")) ok = lines.append("Content-Type:");
    if (ok && !hasHeader(request.headers, "Expect")) ok = lines.append("Expect:");
  } else if (method == "GET") {
    ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else {
    ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
  }
  return ok;
}

bool addHeaderLines(const HeaderLines& headers, StringList& lines) {
  for (const auto& [name, value] : headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    if (!lines.append(value.empty() ? name + ";" : name + ": " + value)) return false;
  }
  return true;
}

}  // namespace

Answer transfer(const Request& request, const TransferSetup& setup) {
  const Options& options = setup.options;
  if (!request.method.empty() && !isHeaderToken(request.method)) return failure("invalid method");
  for (const auto& [name, value] : request.headers) {
    if (!isHeaderToken(name) || !isSafeHeaderValue(value)) return failure("invalid header: " + name);
  }
  if (!ensureCurlReady()) return failure("libcurl could not be initialised");

  // Declared before the handle so that they outlive it.
  Sink sink;
  sink.maxBody = options.maxBodyBytes;
  sink.cancelled = options.cancelled ? &options.cancelled : nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  StringList headerLines;
  RouteHold route;

  EasyHandle easy(curl_easy_init());
  if (!easy) return failure("libcurl could not create a handle");
  CURL* h = easy.get();

  bool ok = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  auto set = [&](auto option, auto value) {
    ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by the caller's loop, which applies its own rules and hook.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Signals would be the only way to time out name lookups without the threaded
  // resolver, and they do not mix with threads.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding this curl can decode
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&sink));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (sink.cancelled != nullptr) {
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&sink));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  ok = ok && applyRoute(h, setup, route);
  ok = ok && setMethodAndBody(h, request, headerLines);
  ok = ok && addHeaderLines(request.headers, headerLines);
  if (headerLines.get() != nullptr) set(CURLOPT_HTTPHEADER, headerLines.get());
  if (!ok) return failure("the request could not be set up");

  const CURLcode rc = curl_easy_perform(h);

  Answer answer;
  if (rc != CURLE_OK) {
    answer.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    answer.failure = Failure{stageOf(rc), peerReset(h, answer.error)};
  }
  if (sink.bodyCut) {
    answer.error = "body cut off at " + std::to_string(sink.maxBody) + " bytes";
    answer.failure = Failure{FailureStage::kOther, false};
  }
  // No usable answer: nothing arrived, its head was cut short, or the caller gave up.
  if (!sink.head.complete() || rc == CURLE_ABORTED_BY_CALLBACK) {
    if (answer.error.empty()) answer.error = "no answer";
    if (answer.failure.stage == FailureStage::kNone) answer.failure.stage = FailureStage::kOther;
    return answer;
  }
  answer.status = sink.head.status();
  answer.reason = sink.head.reason();
  answer.headers = sink.head.headers();
  answer.body = std::move(sink.body);
  answer.headAt = sink.headAt;
  return answer;
}

}  // namespace ombrix::http::detail
