/*
 * Runs the HTTP client against servers on the local machine and compares what both ends saw:
 * method, body and headers at the server; status, body, final url and failure stage at the client.
 * Real-looking host names reach a local port through connect-to entries in the current config, so
 * a test starts its server, sets the config with the port it got, and only then sends. Routes run
 * on the server's threads, so what they record is locked or atomic and outlives the server. The
 * last three tests need no server and feed header names and lines straight to the parsing code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/http/http_client.h"
#include "core/http/http_headers.h"
#include "support/local_server.h"
#include "support/resetting_peer.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace ombrix {
namespace {

using http::HttpClient;
using http::RedirectAction;
using http::RedirectStep;
using Clock = std::chrono::steady_clock;

// Every test starts from the default settings and leaves them so.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { config::setCurrent(config::defaults()); }
  void TearDown() override { config::setCurrent(config::defaults()); }

  // Builds on the defaults, not on the current settings, so a second call replaces the first one's
  // entries. An entry reads: host and port as the URL has them, then the address and port really
  // connected to.
  static void useNetwork(std::vector<config::ConnectTo> connectTo, std::string caFile = {}) {
    config::Config c = config::defaults();
    c.network.connectTo = std::move(connectTo);
    c.network.caFile = std::move(caFile);
    config::setCurrent(std::move(c));
  }
};

// What a server route saw, guarded because routes run on the server's threads.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so the test can compare it while routes may still be
  // adding.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Holds a route's answer back until the test lets go, so the peer accepts and is silent.
struct Silence {
  // A shared future lets more than one call of a route wait on the same release.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Letting go in the destructor also frees the route when a test ends early. A promise can be set
  // only once, so a test must not set it itself.
  ~Silence() { release.set_value(); }
};

struct RedirectMethodCase {
  int status;
  const char* method;
  const char* expected;  // "METHOD body" as the target saw it
};
// A failing case names itself instead of a byte dump.
void PrintTo(const RedirectMethodCase& c, std::ostream* out) {
  *out << c.status << " " << c.method;
}

class HttpClientRedirectMethod : public HttpClientTest,
                                 public ::testing::WithParamInterface<RedirectMethodCase> {};

TEST_P(HttpClientRedirectMethod, FollowsWithTheMethodAndBodyTheStatusAsksFor) {
  const auto& c = GetParam();
  Seen seen;  // outlives the server whose routes write it
  test::LocalServer server;
  auto redirect = [&](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the path, so one route serves all five cases: /from/301 answers 301.
    res.status = std::stoi(req.matches[1]);
    // A relative Location, resolved against the request's own path: from /from/301 it leads to
    // /target.
    res.set_header("Location", "../target");
  };
  auto target = [&](const httplib::Request& req, httplib::Response& res) {
    // A missing header reads as empty, so a GET without body or type gives "GET  ct=" with two
    // spaces, the empty body standing between them.
    seen.add(req.method + " " + req.body + " ct=" + req.get_header_value("Content-Type"));
    res.set_content("done", "text/plain");
  };
  server.server().Post(R"(/from/(\d+))", redirect).Put(R"(/from/(\d+))", redirect);
  // The target takes all three methods, so a redirect followed with the wrong one shows up in the
  // recorded line instead of as a 404.
  server.server().Get("/target", target).Post("/target", target).Put("/target", target);
  server.start();

  http::Request request{c.method, server.baseUrl() + "/from/" + std::to_string(c.status),
                        {{"Content-Type", "text/plain"}}, "payload"};
  http::Response r = HttpClient().send(request);

  EXPECT_EQ(r.statusCode, 200) << r.error;
  EXPECT_EQ(r.body, "done");
  EXPECT_EQ(r.url, server.baseUrl() + "/target");
  // A list of one also proves that the target was reached exactly once.
  EXPECT_EQ(seen.get(), std::vector<std::string>{c.expected});
}

// After 301, 302 and 303 the request goes on as a GET, and the Content-Type is dropped together
// with the body it described. 307 and 308 repeat method, body and type unchanged.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, HttpClientRedirectMethod,
    ::testing::Values(RedirectMethodCase{301, "POST", "GET  ct="},
                      RedirectMethodCase{302, "POST", "GET  ct="},
                      RedirectMethodCase{303, "PUT", "GET  ct="},
                      RedirectMethodCase{307, "POST", "POST payload ct=text/plain"},
                      RedirectMethodCase{308, "PUT", "PUT payload ct=text/plain"}),
    [](const auto& info) { return std::to_string(info.param.status) + info.param.method; });

struct CredentialCase {
  const char* name;
  bool otherHost;
  const char* expected;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }

class HttpClientCredentials : public HttpClientTest,
                              public ::testing::WithParamInterface<CredentialCase> {};

// X-Keep goes along in both cases, which shows that a change of host strips the credentials and
// not the headers as a whole.
TEST_P(HttpClientCredentials, StayWithTheHostTheyWereMeantFor) {
  Seen seen;  // outlives the server whose routes write it
  test::LocalServer server;
  server.server().Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // The other host is the same server on the same port under a second name, so the name alone
    // makes the difference and one /end route records both cases.
    res.set_header("Location", GetParam().otherHost
                                   ? "http://other.test:" + std::to_string(server.port()) + "/end"
                                   : std::string("/end"));
  });
  server.server().Get("/end", [&](const httplib::Request& req, httplib::Response& res) {
    seen.add("cookie=" + req.get_header_value("Cookie") +
             " auth=" + req.get_header_value("Authorization") +
             " keep=" + req.get_header_value("X-Keep"));
    res.set_content("end", "text/plain");
  });
  server.start();
  // The port is known only once the server has started, so the connect-to entry has to come after
  // that.
  const std::string port = std::to_string(server.port());
  useNetwork({{"other.test", port, "127.0.0.1", port}});

  http::Request request{"GET", server.baseUrl() + "/start",
                        {{"Cookie", "s=1"}, {"Authorization", "Bearer t"}, {"X-Keep", "k"}}, ""};
  http::Response r = HttpClient().send(request);

  EXPECT_EQ(r.statusCode, 200) << r.error;
  EXPECT_EQ(seen.get(), std::vector<std::string>{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, HttpClientCredentials,
    ::testing::Values(CredentialCase{"SameHost", false, "cookie=s=1 auth=Bearer t keep=k"},
                      CredentialCase{"OtherHost", true, "cookie= auth= keep=k"}),
    [](const auto& info) { return std::string(info.param.name); });

// A short link that redirects to the live-room host, reached through a connect-to entry
// as the real host name would be.
TEST_F(HttpClientTest, RedirectHookStopsAtTheChosenHostWithTheBodyReadable) {
  std::atomic<int> roomHits{0};
  test::LocalServer server;
  server.server().Get("/short", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://live.douyin.com/123456789");
    res.set_content("moved to the room", "text/html");
  });
  server.server().Get("/123456789", [&](const httplib::Request&, httplib::Response& res) {
    ++roomHits;
    res.set_content("room page", "text/html");
  });
  server.start();
  // The redirect's URL names no port, which for http means 80, so that is the port the entry must
  // match.
  useNetwork({{"live.douyin.com", "80", "127.0.0.1", std::to_string(server.port())}});

  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "follow");
    std::vector<std::string> calls;
    http::Options options;
    options.beforeRedirect = [&](const RedirectStep& step) {
      // One line per call of the hook, with all it was given. The list must hold a single line in
      // both runs: the room's 200 is no redirect and does not call the hook again.
      calls.push_back(step.response.url + " -> " + step.nextUrl + " #" +
                      std::to_string(step.requestsMade) + " " + step.response.body);
      return stop ? RedirectAction::Stop : RedirectAction::Follow;
    };
    // Both runs share the server and its counter, so hits are measured from here.
    const int hitsBefore = roomHits;

    http::Response r = HttpClient(options).send({"GET", server.baseUrl() + "/short", {}, ""});

    EXPECT_EQ(calls, std::vector<std::string>{server.baseUrl() + "/short -> " +
                                              "http://live.douyin.com/123456789 #1 " +
                                              "moved to the room"});
    // Stopping hands back the redirect answer itself, with the short link as its url and the next
    // address still in Location; the room is never asked.
    if (stop) {
      EXPECT_EQ(r.statusCode, 302);
      EXPECT_EQ(r.body, "moved to the room");
      EXPECT_EQ(r.url, server.baseUrl() + "/short");
      EXPECT_EQ(r.headers["Location"], "http://live.douyin.com/123456789");
      EXPECT_EQ(roomHits, hitsBefore);
    } else {
      EXPECT_EQ(r.statusCode, 200) << r.error;
      EXPECT_EQ(r.body, "room page");
      EXPECT_EQ(r.url, "http://live.douyin.com/123456789");
      EXPECT_EQ(roomHits, hitsBefore + 1);
    }
  }
}

enum class CaFile { None, ServersCa, AnotherCa };
struct TlsCase {
  const char* name;
  CaFile caFile;
  int status;
};
// A failing case names itself instead of a byte dump.
void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

class HttpClientTls : public HttpClientTest, public ::testing::WithParamInterface<TlsCase> {};

// Both certificates are made for the same host name, so the case with the other CA fails for who
// signed it and not for a wrong name.
TEST_P(HttpClientTls, TrustsTheExtraCaBesidesTheSystemStoreAndNothingElse) {
  test::TempDir dir;
  const test::TestCertificate cert = test::makeTestCertificate(dir.str(), {"live.douyin.com"});
  test::TempDir otherDir;
  const test::TestCertificate other = test::makeTestCertificate(otherDir.str(), {"live.douyin.com"});
  test::LocalServer server(cert);
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  server.start();
  useNetwork({{"live.douyin.com", "443", "127.0.0.1", std::to_string(server.port())}},
             GetParam().caFile == CaFile::ServersCa   ? cert.caFile
             : GetParam().caFile == CaFile::AnotherCa ? other.caFile
                                                      : std::string());

  http::Response r = HttpClient().send({"GET", "https://live.douyin.com/", {}, ""});

  EXPECT_EQ(r.statusCode, GetParam().status) << r.error;
  EXPECT_EQ(r.body, GetParam().status == 200 ? "secure" : "");
  if (GetParam().status == 0) {
    // Refused for the certificate, not for want of a connection.
    std::string error = r.error;  // OpenSSL says "certificate", Schannel "Certificate"
    // The cast-free parameter type matters: tolower is undefined for a negative char, which a byte
    // of a localized message could be.
    std::transform(error.begin(), error.end(), error.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_NE(error.find("certificate"), std::string::npos) << r.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, HttpClientTls,
                         ::testing::Values(TlsCase{"WithTestCa", CaFile::ServersCa, 200},
                                           TlsCase{"WithAnotherCa", CaFile::AnotherCa, 0},
                                           TlsCase{"SystemStoreOnly", CaFile::None, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last two share one answering server and differ only in the CA file the client is given.
enum class Peer { kResetDuringTls, kResetAfterTls, kResetAfterPlainRequest, kRefused, kUntrusted, kAnswers };
struct BreakOffCase {
  const char* name;
  Peer peer;
  http::FailureStage stage;
  bool reset;
};
void PrintTo(const BreakOffCase& c, std::ostream* out) { *out << c.name; }

class HttpClientBreakOff : public HttpClientTest, public ::testing::WithParamInterface<BreakOffCase> {};

// Whoever judges a failure (a refusing peer or a bad network) learns where it came.
TEST_P(HttpClientBreakOff, TellsWhereTheExchangeEndedWithoutAnAnswer) {
  // A host name, not an address: Schannel matches a certificate by name only.
  const std::string host = "peer.douyin.test";
  test::TempDir dir;
  const test::TestCertificate cert = test::makeTestCertificate(dir.str(), {host});
  test::TempDir otherDir;
  const test::TestCertificate other = test::makeTestCertificate(otherDir.str(), {host});
  // Filled only in the three reset cases; whether it holds a peer decides below where port and
  // scheme come from.
  std::optional<test::ResettingPeer> resetting;
  test::LocalServer answering(cert);
  answering.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  int port = 0;
  bool tls = true;
  switch (GetParam().peer) {
    case Peer::kResetDuringTls:
      resetting.emplace(test::ResettingPeer::When::kDuringTlsHandshake);
      break;
    case Peer::kResetAfterTls:
      resetting.emplace(test::ResettingPeer::When::kAfterTlsHandshake, cert);
      break;
    case Peer::kResetAfterPlainRequest:
      resetting.emplace(test::ResettingPeer::When::kAfterRequest);
      break;
    case Peer::kRefused:
      port = test::closedPort();
      // Plain http is enough here, since the connection fails before TLS could begin.
      tls = false;
      break;
    case Peer::kUntrusted:
    case Peer::kAnswers:
      answering.start();
      port = answering.port();
      break;
  }
  if (resetting) {
    port = resetting->port();
    // The peer's own url tells whether it speaks TLS, so the scheme cannot disagree with the
    // moment chosen for the reset.
    tls = resetting->url().starts_with("https:");
  }
  useNetwork({{host, tls ? "443" : "80", "127.0.0.1", std::to_string(port)}},
             GetParam().peer == Peer::kUntrusted ? other.caFile : cert.caFile);

  http::Response r = HttpClient().send({"GET", (tls ? "https://" : "http://") + host + "/", {}, ""});

  EXPECT_EQ(r.statusCode, GetParam().peer == Peer::kAnswers ? 200 : 0) << r.error;
  EXPECT_EQ(r.failure.stage, GetParam().stage) << r.error;
  EXPECT_EQ(r.failure.reset, GetParam().reset) << r.error;
  // Shows that the peer really cut a connection, and did so once, so the failure judged above is
  // the staged one.
  if (resetting) EXPECT_EQ(resetting->resets(), 1);
}

// An untrusted certificate also ends the handshake, but is reported as kOther without a reset.
// That keeps a refusal on the client's side apart from a peer that breaks off during the
// handshake.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, HttpClientBreakOff,
    ::testing::Values(
        BreakOffCase{"ResetDuringTheTlsHandshake", Peer::kResetDuringTls, http::FailureStage::kTlsHandshake, true},
        BreakOffCase{"ResetAfterTheTlsHandshake", Peer::kResetAfterTls, http::FailureStage::kTransfer, true},
        BreakOffCase{"ResetAfterAPlainRequest", Peer::kResetAfterPlainRequest, http::FailureStage::kTransfer, true},
        BreakOffCase{"ConnectionRefused", Peer::kRefused, http::FailureStage::kConnect, false},
        BreakOffCase{"CertificateNotTrusted", Peer::kUntrusted, http::FailureStage::kOther, false},
        BreakOffCase{"Answered", Peer::kAnswers, http::FailureStage::kNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, SilentPeerEndsWithStatusZeroAtTheWholeExchangeLimit) {
  test::LocalServer server;
  // Declared after the server so that it is destroyed first: the waiting route is let go before
  // the server is taken down, where the other order would leave it blocked at that point.
  Silence silence;
  // The route holds its own copy of the future, which stays valid even after the Silence is gone.
  server.server().Get("/silent", [released = silence.released](const httplib::Request&,
                                                               httplib::Response& res) {
    released.wait();
    res.set_content("too late", "text/plain");
  });
  server.start();
  http::Options options;
  options.timeout = std::chrono::seconds(2);

  const auto started = Clock::now();
  http::Response r = HttpClient(options).send({"GET", server.baseUrl() + "/silent", {}, ""});
  const auto took = Clock::now() - started;

  EXPECT_EQ(r.statusCode, 0);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.failure.stage, http::FailureStage::kTimeLimit);
  // The lower bound shows that the limit ended the exchange and not an early error; it leaves 100
  // ms below the 2 s for timer differences.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(25));  // far below the 30 s default
}

TEST_F(HttpClientTest, CancellationHookAbandonsTheExchange) {
  std::atomic<bool> reached{false};
  test::LocalServer server;
  Silence silence;
  server.server().Get("/silent", [&reached, released = silence.released](
                                     const httplib::Request&, httplib::Response& res) {
    reached = true;
    released.wait();
    res.set_content("too late", "text/plain");
  });
  server.start();
  http::Options options;
  // Turns true only once the route has been entered, so it is a running exchange that gets
  // abandoned, not one that never began. The flag is atomic because the server's thread sets it
  // while the client reads it.
  options.cancelled = [&] { return reached.load(); };

  const auto started = Clock::now();
  http::Response r = HttpClient(options).send({"GET", server.baseUrl() + "/silent", {}, ""});

  EXPECT_EQ(r.statusCode, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(25));  // not the 30 s limit
}

// The first letter and each letter after a hyphen become capitals and the rest small, so etag
// gives Etag and not the usual ETag. An empty part, as in a--b, and an empty name pass through.
TEST(HttpClientHeaders, CanonicalNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"}, {"SET-COOKIE", "Set-Cookie"}, {"x-tt-LOGID", "X-Tt-Logid"},
      {"etag", "Etag"},                 {"a--b", "A--B"},             {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(http::canonicalHeaderName(in), out) << in;
}

TEST(HttpClientHeaders, StatusLinesGiveCodeAndReason) {
  struct Case {
    std::vector<const char*> lines;
    int status;
    const char* reason;
    bool complete;
  };
  // A missing reason is filled in from the code, as 302 gives Found, and stays empty for a code
  // without a known phrase, as 599. The blank line ends a head, except after a 100: that one is
  // interim, and the next status line replaces it, so 100 followed by 201 ends as 201 Created.
  // Without the blank line the status can be read but the head is not complete.
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "\r\n"}, 200, "OK", true},
      {{"HTTP/1.1 404 Not Found\r\n", "\r\n"}, 404, "Not Found", true},
      {{"HTTP/2 200 \r\n", "\r\n"}, 200, "OK", true},  // HTTP/2 has no reason phrase
      {{"HTTP/1.1 302\r\n", "\r\n"}, 302, "Found", true},
      {{"HTTP/1.1 599\r\n", "\r\n"}, 599, "", true},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n"}, 100, "Continue", false},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "\r\n"}, 201, "Created",
       true},
      {{"HTTP/1.1 200 OK\r\n"}, 200, "OK", false},
  };
  for (const auto& c : cases) {
    http::ResponseHead head;
    for (const char* line : c.lines) head.addLine(line);
    EXPECT_EQ(head.status(), c.status) << c.lines.front();
    EXPECT_EQ(head.reason(), c.reason) << c.lines.front();
    EXPECT_EQ(head.complete(), c.complete) << c.lines.front();
  }
}

TEST(HttpClientHeaders, RepeatedNamesAreJoinedUnderTheCanonicalName) {
  http::ResponseHead head;
  // A line that starts with white space continues the value before it, so one and two become "one
  // two". The two cookie lines differ in case but share a name, and their trimmed values are
  // joined with a bare semicolon in order of arrival.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "set-cookie: a=1; Path=/\r\n",
                           "X-Folded: one\r\n", "  two\r\n", "Set-Cookie:  b=2 \r\n", "\r\n"}) {
    head.addLine(line);
  }
  const std::map<std::string, std::string> expected{{"Set-Cookie", "a=1; Path=/;b=2"},
                                                    {"X-Folded", "one two"}};
  EXPECT_EQ(http::joinHeaders(head.headers()), expected);
}

}  // namespace
}  // namespace ombrix
