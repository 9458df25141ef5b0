#include "core/browser/page_fetch.h"

#include <exception>
#include <set>
#include <thread>
#include <utility>

#include "core/browser/devtools_client.h"

namespace ombrix::browser {

namespace {

using nlohmann::json;

// Waking or freezing a page needs the browser to answer at once.
constexpr auto kLifecycleLimit = std::chrono::seconds(3);

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The address without its query and fragment: the site's script adds its parameters to
// the query of what it sends.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The page's own fetch(), as the site's scripts call it (the global one, which theirs
// wrap); the answer comes back as one plain object, its failures too (status 0 and the
// page's reason). The address comes in as an argument, never as script text.
constexpr const char* kFetchFunction = R"(async function (url, maxBody) {
  try {
    const response = await fetch(url, {credentials: 'include', cache: 'no-store'});
    const body = await response.text();
    if (body.length > maxBody) {
      return {status: response.status, body: '', error: 'the answer is longer than ' + maxBody + ' characters'};
    }
    return {status: response.status, body: body, error: ''};
  } catch (e) {
    return {status: 0, body: '', error: String((e && e.message) || e) || 'fetch failed'};
  }
})";

// The objects a fetch's evaluation refers to, released together afterwards.
constexpr const char* kObjectGroup = "page-fetch";

// Runs kFetchFunction on the page's global object.
Result<json> runFetch(DevToolsConnection& connection, const utils::CancelToken& token, const ProbePage& page,
                      const std::string& url, std::size_t maxBody) {
  auto global = connection.call(token, "Runtime.evaluate",
                                {{"expression", "globalThis"}, {"objectGroup", kObjectGroup}}, page.sessionId);
  if (!global.ok()) return global.error();
  const std::string objectId = textOf(global->value("result", json::object()), "objectId");
  if (objectId.empty()) return Error("the page has no global object");
  auto answer = connection.call(token, "Runtime.callFunctionOn",
                                {{"functionDeclaration", kFetchFunction},
                                 {"objectId", objectId},
                                 {"arguments", json::array({{{"value", url}}, {{"value", maxBody}}})},
                                 {"awaitPromise", true},
                                 {"returnByValue", true}},
                                page.sessionId);
  (void)connection.notify("Runtime.releaseObjectGroup", {{"objectGroup", kObjectGroup}}, page.sessionId);
  return answer;
}

void setLifecycle(DevToolsConnection& connection, const ProbePage& page, const char* state) {
  utils::CancelToken limited = utils::CancelToken().childWithTimeout(kLifecycleLimit);
  (void)connection.call(limited, "Page.setWebLifecycleState", {{"state", state}}, page.sessionId);
}

// The requests the page holds while its fetch runs: the fetch's own (and its redirects)
// go out, every other one fails, so that the page's own traffic costs nothing.
class HeldRequests {
 public:
  HeldRequests(DevToolsConnection& connection, const ProbePage& page, std::string url)
      : connection_(connection), page_(page), path_(withoutQuery(url)) {}

  void handle(const std::string& method, const json& params) {
    if (method != "Fetch.requestPaused") return;
    const std::string id = textOf(params, "requestId");
    const std::string network = textOf(params, "networkId");
    const std::string type = textOf(params, "resourceType");
    const std::string url = textOf(params.value("request", json::object()), "url");
    const bool ours = (!network.empty() && ours_.contains(network)) ||
                      ((type == "Fetch" || type == "XHR") && withoutQuery(url) == path_);
    if (ours) {
      if (!network.empty()) ours_.insert(network);
      (void)connection_.notify("Fetch.continueRequest", {{"requestId", id}}, page_.sessionId);
    } else {
      (void)connection_.notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}},
                               page_.sessionId);
    }
  }

 private:
  DevToolsConnection& connection_;
  const ProbePage& page_;
  std::string path_;
  std::set<std::string> ours_;  // network ids of the fetch's requests
};

PageFetchAnswer answerOf(const Result<json>& evaluated, const utils::CancelToken& token, bool& clean) {
  clean = false;
  if (evaluated.ok() && !evaluated->contains("exceptionDetails")) {
    const json value = evaluated->value("result", json::object()).value("value", json());
    if (value.is_object()) {
      clean = true;
      PageFetchAnswer answer;
      const json& status = value.value("status", json());
      answer.status = status.is_number_integer() ? status.get<int>() : 0;
      answer.body = textOf(value, "body");
      answer.error = textOf(value, "error");
      return answer;
    }
  }
  if (token.isCancelled()) return {0, {}, cancelError(token).message()};
  if (!evaluated.ok()) return {0, {}, evaluated.error().message()};
  if (evaluated->contains("exceptionDetails")) {
    return {0, {}, "the page's script failed: " + textOf((*evaluated)["exceptionDetails"], "text")};
  }
  return {0, {}, "the page's fetch gave no answer"};
}

}  // namespace

PageFetchAnswer fetchFromPage(DevToolsConnection& connection, const utils::CancelToken& token,
                              const ProbePage& page, const std::string& url, std::size_t maxBody, bool& clean) {
  clean = false;
  if (token.isCancelled()) return {0, {}, cancelError(token).message()};
  connection.watch(page.sessionId);
  struct Forget {
    DevToolsConnection& connection;
    const std::string& sessionId;
    ~Forget() { connection.forget(sessionId); }
  } forget{connection, page.sessionId};
  setLifecycle(connection, page, "active");

  // The evaluation waits for the fetch, which waits for its request to be let through
  // by this thread: it runs on a thread of its own, which ends the pumping when done.
  utils::CancelToken evaluating = token.child();
  utils::CancelToken pumping = token.child();
  Result<json> evaluated = Error("the page's fetch did not run");
  std::thread evaluator([&] {
    try {
      evaluated = runFetch(connection, evaluating, page, url, maxBody);
    } catch (const std::exception& e) {
      evaluated = Error(std::string("the page's fetch failed: ") + e.what());
    }
    pumping.cancel();
  });
  HeldRequests held(connection, page, url);
  for (;;) {
    auto event = connection.nextEvent(pumping, page.sessionId, std::chrono::steady_clock::time_point::max());
    if (!event.ok()) break;  // the answer came, or the page, the browser or the time went
    if (event.value()) held.handle(event.value()->first, event.value()->second);
  }
  evaluating.cancel();  // the pumping ended first: nothing lets the request through any more
  evaluator.join();
  return answerOf(evaluated, token, clean);
}

void freezePage(DevToolsConnection& connection, const ProbePage& page) { setLifecycle(connection, page, "frozen"); }

}  // namespace ombrix::browser
