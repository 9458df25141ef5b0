/*
 * Sends requests through `utils::Request` to a real HTTP server on this machine and compares both
 * ends: what the server's route saw and what `Send()` handed back. The fixture installs the
 * default config and an `/echo` route that stores the request in `received_`. A test adds the
 * routes it needs, starts the server, builds addresses with `url()`, calls `Send()`, and then
 * reads `received_` or the response. Tables of cases drive the query and body checks; the
 * remaining tests cover methods, redirects, failures, gzip and the default time limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config/config.h"
#include "core/http/request.h"
#include "support/local_server.h"

namespace ombrix {
namespace {

using utils::Request;
using StringMap = std::map<std::string, std::string>;

// The last request a route saw; routes run on the server's threads.
struct Received {
  std::mutex mutex;
  std::string method, target, body, contentType, acceptEncoding;
  // The echo route calls this before it sets its answer, so once `Send()` has returned that
  // answer, the fields describe the request just made. Each call overwrites the one before.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    method = req.method;
    target = req.target;
    body = req.body;
    contentType = req.get_header_value("Content-Type");
    acceptEncoding = req.get_header_value("Accept-Encoding");
  }
};

// A server whose /echo route records what it got, for every method.
class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the defaults back for each test, so that settings another test made current do not
    // shape these requests.
    config::setCurrent(config::defaults());
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      received_.record(req);
      res.set_content("echo", "text/plain");
    };
    // One handler serves four methods, so `received_.method` is what tells which of them arrived.
    server_.server().Get("/echo", echo).Post("/echo", echo).Put("/echo", echo);
    server_.server().Delete("/echo", echo);
  }

  std::string url(const std::string& path) { return server_.baseUrl() + path; }

  // Members are destroyed in reverse order of declaration, so this one has to stay above
  // `server_`.
  Received received_;  // outlives the server whose routes write it
  test::LocalServer server_;
};

struct QueryCase {
  const char* name;
  const char* query;  // appended to /echo
  // No value leaves the address's own query alone, while an empty map removes it.
  std::optional<StringMap> params;
  // The raw request target, still percent-encoded, so that a case can check the encoding itself.
  const char* target;  // what the server saw
};
// A failing case names itself instead of a byte dump.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

// `RequestTest` already derives from `::testing::Test`, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class RequestQuery : public RequestTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RequestQuery, ParamsReplaceTheWholeQuery) {
  server_.start();
  Request request{.Method = "GET", .Url = url(std::string("/echo") + GetParam().query),
                  .Params = GetParam().params};

  utils::Response r = request.Send();

  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(received_.target, GetParam().target);
}

// In FormEncoded the map order puts `k=` before `q`. The space becomes `+`, a real plus becomes
// `%2B`, the two bytes of ü become `%C3%BC`, and `~-_.` stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Request, RequestQuery,
    ::testing::Values(
        QueryCase{"SortedAndOldQueryGone", "?x=9", StringMap{{"b", "2"}, {"a", "1"}},
                  "/echo?a=1&b=2"},
        QueryCase{"FormEncoded", "", StringMap{{"q", "a b&c/\xc3\xbc~-_."}, {"k=", "+"}},
                  "/echo?k%3D=%2B&q=a+b%26c%2F%C3%BC~-_."},
        QueryCase{"EmptyParamsDropTheQuery", "?x=9", StringMap{}, "/echo"},
        QueryCase{"FragmentIsNotPartOfTheQuery", "?x=9#top", StringMap{{"a", "1"}}, "/echo?a=1"},
        QueryCase{"NoParamsKeepTheQuery", "?x=9&y=a%20b", std::nullopt, "/echo?x=9&y=a%20b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BodyCase {
  const char* name;
  std::string body;
  std::optional<StringMap> data;
  std::optional<StringMap> json;
  std::optional<StringMap> headers;
  const char* sentBody;  // empty for the JSON case, checked as JSON instead
  const char* sentContentType;
  // The caller's own headers after `Send()`, which adds the Content-Type it chose to the request
  // object. No value means that nothing was added.
  std::optional<StringMap> headersAfter;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class RequestBody : public RequestTest, public ::testing::WithParamInterface<BodyCase> {};

// Fills in the three body sources as the case gives them and lets `Send()` choose. The Data case
// sets form data and JSON together, and the form text has to win.
TEST_P(RequestBody, BodyWinsOverDataWhichWinsOverJson) {
  const auto& c = GetParam();
  server_.start();
  Request request{.Method = "POST", .Url = url("/echo"), .Headers = c.headers,
                  .Data = c.data, .Json = c.json, .Body = c.body};

  utils::Response r = request.Send();

  EXPECT_EQ(r.StatusCode, 200);
  // True just when JSON is the source that gets sent. Comparing parsed values keeps key order and
  // the escaping of non-ASCII text out of the check.
  if (c.json && c.body.empty() && !c.data) {
    EXPECT_EQ(nlohmann::json::parse(received_.body), nlohmann::json(*c.json));
  } else {
    EXPECT_EQ(received_.body, c.sentBody);
  }
  EXPECT_EQ(received_.contentType, c.sentContentType);
  EXPECT_EQ(request.Headers, c.headersAfter);
}

// Listed out of order on purpose: the map sorts its keys, so the form goes out as `a=1&b=x+y`.
const StringMap kForm{{"b", "x y"}, {"a", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Request, RequestBody,
    ::testing::Values(
        BodyCase{"BodyOverData", "raw=1", kForm, std::nullopt, std::nullopt, "raw=1", "",
                 std::nullopt},
        BodyCase{"Data", "", kForm, StringMap{{"j", "1"}}, std::nullopt, "a=1&b=x+y",
                 "application/x-www-form-urlencoded",
                 StringMap{{"Content-Type", "application/x-www-form-urlencoded"}}},
        BodyCase{"DataKeepsCallerHeaders", "", kForm, std::nullopt, StringMap{{"X-Mine", "1"}},
                 "a=1&b=x+y", "application/x-www-form-urlencoded",
                 StringMap{{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Mine", "1"}}},
        BodyCase{"Json", "", std::nullopt, StringMap{{"name", "\xe5\xb0\x8f\"q\""}, {"n", "1"}},
                 std::nullopt, "", "application/json",
                 StringMap{{"Content-Type", "application/json"}}},
        BodyCase{"Nothing", "", std::nullopt, std::nullopt, std::nullopt, "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// HTTP methods are case-sensitive, so one sent in the caller's spelling would not reach `/echo`
// and the 200 would fail too.
TEST_F(RequestTest, MethodIsUpperCased) {
  server_.start();
  const std::pair<const char*, const char*> cases[] = {
      {"post", "POST"}, {"Put", "PUT"}, {"delete", "DELETE"}, {"get", "GET"}, {"", "GET"}};
  for (const auto& [given, sent] : cases) {
    Request request{.Method = given, .Url = url("/echo")};
    utils::Response r = request.Send();
    EXPECT_EQ(r.StatusCode, 200) << given;
    EXPECT_EQ(received_.method, sent) << given;
  }
}

TEST_F(RequestTest, AnswerIsPackedWithJoinedHeadersAndFirstReasonWord) {
  server_.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // `set_header` adds a line and does not replace one, so two Set-Cookie lines go out. The
    // response joins them with `;` in the order sent.
    res.set_header("Set-Cookie", "a=1; Path=/");
    res.set_header("Set-Cookie", "b=2");
    res.set_header("x-lower-case", "v");
    res.set_content("body of " + std::string(req.matches[1]), "text/plain");
  });
  server_.start();
  const std::pair<int, const char*> cases[] = {{200, "OK"}, {404, "Not"}, {500, "Internal"}};
  for (const auto& [status, reason] : cases) {
    Request request{.Method = "GET", .Url = url("/status/" + std::to_string(status))};
    utils::Response r = request.Send();
    EXPECT_EQ(r.StatusCode, status);
    // Just the first word of the reason phrase is kept: "Not Found" arrives as `Not`.
    EXPECT_EQ(r.Reason, reason);
    EXPECT_EQ(r.Headers["Set-Cookie"], "a=1; Path=/;b=2");
    // Sent as `x-lower-case`; the response stores header names with each word capitalised.
    EXPECT_EQ(r.Headers["X-Lower-Case"], "v");
    EXPECT_EQ(r.Text, "body of " + std::to_string(status));
    EXPECT_EQ(std::string(r.Content.begin(), r.Content.end()), r.Text);
    EXPECT_GT(r.Elapsed, 0.0);
    EXPECT_LT(r.Elapsed, 30.0);
  }
}

TEST_F(RequestTest, RedirectChainIsFollowedForTenRequestsAtMost) {
  // Atomic because the route counts on the server's threads while the test reads and resets it.
  std::atomic<int> hops{0};
  server_.server().Get(R"(/chain/(\d+)/(\d+))", [&](const httplib::Request& req,
                                                     httplib::Response& res) {
    ++hops;
    const int length = std::stoi(req.matches[1]);
    const int step = std::stoi(req.matches[2]);
    if (step < length) {
      res.status = 302;
      // From `/chain/11/0` the value `1` resolves to `/chain/11/1`, so the length stays in the
      // path and only the step moves on.
      res.set_header("Location", std::to_string(step + 1));  // relative to this address
      res.set_content("hop " + std::to_string(step), "text/plain");
    } else {
      res.set_content("arrived", "text/plain");
    }
  });
  server_.start();
  struct Case {
    int redirects;
    int status;
    const char* text;
    std::string location;
    int hops;
  };
  // Three redirects take four requests, steps 0 to 3. With eleven, the tenth request is step 9;
  // its 302, pointing at `10`, is returned as the answer instead of being followed.
  const Case cases[] = {{3, 200, "arrived", "", 4}, {11, 302, "", "10", 10}};
  for (const auto& c : cases) {
    hops = 0;
    Request request{.Method = "GET",
                    .Url = url("/chain/" + std::to_string(c.redirects) + "/0")};
    utils::Response r = request.Send();
    EXPECT_EQ(r.StatusCode, c.status) << c.redirects;
    EXPECT_EQ(r.Text, c.text) << c.redirects;
    EXPECT_EQ(r.Headers["Location"], c.location) << c.redirects;
    EXPECT_EQ(hops, c.hops) << c.redirects;
  }
}

TEST_F(RequestTest, UnreachableHostGivesTheEmptyResponse) {
  server_.start();
  // Taken while the server runs, so that the address holds a real port, which is then closed.
  const std::string closed = url("/echo");
  server_.stop();  // nothing listens on the port any more
  Request request{.Method = "GET", .Url = closed, .Headers = StringMap{{"X-A", "1"}}};

  utils::Response r = request.Send();

  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(r.Reason, "");
  EXPECT_EQ(r.Text, "");
  EXPECT_TRUE(r.Content.empty());
  EXPECT_TRUE(r.Headers.empty());
  // Stays zero for a failed exchange, although the attempt took some time.
  EXPECT_EQ(r.Elapsed, 0.0);
}

TEST_F(RequestTest, UnusableAddressGivesTheEmptyResponse) {
  server_.start();
  // The `file:` address matters most here: it must not give back the contents of a local file.
  for (const char* address : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/hostname"}) {
    Request request{.Method = "GET", .Url = address, .Params = StringMap{{"a", "1"}}};
    utils::Response r = request.Send();
    EXPECT_EQ(r.StatusCode, 0) << address;
    EXPECT_EQ(r.Text, "") << address;
  }
}

TEST_F(RequestTest, GzipBodyIsDecompressed) {
  // "compressed hello " eight times, gzip-compressed.
  static const unsigned char kGzip[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0x4b, 0xce, 0xcf, 0x2d,
      0x28, 0x4a, 0x2d, 0x2e, 0x4e, 0x4d, 0x51, 0xc8, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x48,
      0x1e, 0x18, 0x01, 0x00, 0x6d, 0xc2, 0x9a, 0xb8, 0x88, 0x00, 0x00, 0x00};
  server_.server().Get("/gzip", [&](const httplib::Request& req, httplib::Response& res) {
    received_.record(req);
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(std::begin(kGzip), std::end(kGzip)), "application/octet-stream");
  });
  server_.start();
  Request request{.Method = "GET", .Url = url("/gzip")};

  utils::Response r = request.Send();

  std::string expected;
  for (int i = 0; i < 8; ++i) expected += "compressed hello ";
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Text, expected);
  // The request has to offer gzip itself, or a server would have no reason to compress.
  EXPECT_NE(received_.acceptEncoding.find("gzip"), std::string::npos) << received_.acceptEncoding;
  // `Text` is already unpacked, so the header is dropped; a caller trusting it would unpack the
  // body twice.
  EXPECT_EQ(r.Headers.count("Content-Encoding"), 0u);
}

// The one test that waits for a default limit: a peer that takes the request and never
// answers is given up after the 30 s whole-exchange default.
TEST_F(RequestTest, DefaultTimeLimitEndsASilentExchange) {
  std::promise<void> release;
  // Shared because the route is stored as a copyable function, which a plain future cannot be
  // captured in.
  std::shared_future<void> released = release.get_future().share();
  server_.server().Get("/silent", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content("too late", "text/plain");
  });
  server_.start();
  Request request{.Method = "GET", .Url = url("/silent")};

  const auto started = std::chrono::steady_clock::now();
  utils::Response r = request.Send();
  const auto took = std::chrono::steady_clock::now() - started;
  // Ends the route's wait once the time has been taken, so that the server's thread can finish.
  release.set_value();

  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(r.Text, "");
  EXPECT_GE(took, std::chrono::seconds(29));  // a limit is set, and it is not a short one
  // A loose upper bound, so that a slow machine does not fail the test.
  EXPECT_LT(took, std::chrono::seconds(120));
}

}  // namespace
}  // namespace ombrix
