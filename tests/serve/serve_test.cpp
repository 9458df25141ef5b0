// The real program in serve mode on a free loopback port: its defences (Host, session
// token, Origin, password), the bridge over HTTP, the token file and a clean stop.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using nlohmann::json;

// Port 0 lets the system choose a free port, so runs side by side do not collide. The port in use
// is then asked from the server object.
const std::vector<std::string> kLoopback = {"--listen", "127.0.0.1:0"};

// Each test gets a fresh fixture and with it an empty directory of its own. The server is not a
// member, because some tests rewrite config.ini before the start and one starts two servers in
// turn in the same directory.
class Serve : public ::testing::Test {
 protected:
  // No network: the update check and Douyin are never asked in these cases.
  Serve() { test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n"); }

  // The token belongs to one run of the server, so it is taken from the server passed in, after
  // waitUntilListening has succeeded.
  httplib::Headers withToken(const test::ServeProcess& server) {
    return {{"X-Ombrix-Token", server.token()}};
  }

  test::TempDir dir_;
};

// A failed request gives null and an unreadable body a discarded value. Neither equals an expected
// object, so such a comparison fails the test instead of throwing.
json body(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

TEST_F(Serve, CallWithTheTokenIsAnsweredAndUnknownMethodsAreErrors) {
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  auto version = client.Post("/api/GetAppVersion", withToken(server), "[]", "application/json");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  // The whole answer is compared, so this literal has to change together with the version of the
  // application.
  EXPECT_EQ(body(version), json::parse(R"({"ok": true, "result": {"version": "1.0.4", "version_code": 104}})"));

  auto unknown = client.Post("/api/NoSuchMethod", withToken(server), "[1]", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(body(unknown), json({{"ok", false}, {"error", "unknown method: NoSuchMethod"}}));

  // The body is valid JSON but an object, while arguments are passed as an array. That is refused
  // as a bad request, before it counts as a call of GetStreamers.
  auto malformed = client.Post("/api/GetStreamers", withToken(server), "{\"a\": 1}", "application/json");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(body(malformed)["ok"], false);

  // Without a window there is no folder dialog: a clear error instead.
  auto folder = client.Post("/api/SelectDirectory", withToken(server), "[]", "application/json");
  EXPECT_EQ(body(folder), json({{"ok", false}, {"error", "无图形界面：请直接在设置中输入保存路径"}}));
}

TEST_F(Serve, RequestsForAnotherHostAreRefused) {
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();
  std::string port = std::to_string(server.port());

  // A foreign name with the right port, the right address with a wrong port, and a foreign name
  // that merely begins with "localhost", which a comparison of prefixes would let through. The
  // token is valid each time, so the refusal comes from the Host.
  for (const std::string& host : {"attacker.example:" + port, std::string("127.0.0.1:1"), "localhost.attacker.example:" + port}) {
    httplib::Headers headers = withToken(server);
    // httplib fills in a Host of its own just when the headers carry none, so this value is the
    // one sent.
    headers.emplace("Host", host);
    auto page = client.Get("/", headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403) << host;
    auto call = client.Post("/api/GetAppVersion", headers, "[]", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403) << host;
  }
  // Host names do not depend on case, so the spelling in capitals has to be accepted as well.
  for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port, "LOCALHOST:" + port}) {
    httplib::Headers headers = withToken(server);
    headers.emplace("Host", host);
    auto call = client.Post("/api/GetAppVersion", headers, "[]", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200) << host;
  }
}

TEST_F(Serve, ApiRequestsWithoutTheSessionTokenAreRefused) {
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  auto none = client.Post("/api/GetStreamers", "[]", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 403);
  std::string wrong = server.token();
  // Changes the last digit alone, so length and alphabet stay right and the whole value has to be
  // compared. A token ending in "0" now ends in "1"; one ending in "f" ends in "0".
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  auto guessed = client.Post("/api/GetStreamers", {{"X-Ombrix-Token", wrong}}, "[]", "application/json");
  ASSERT_TRUE(guessed);
  EXPECT_EQ(guessed->status, 403);
  // Only the status is read: an event stream, if one were opened, would never end.
  int eventsStatus = 0;
  (void)client.Get(
      "/api/events",
      [&](const httplib::Response& r) {
        // Returning false after the head has been read drops the request, which is why its result
        // is ignored. Without an answer the status stays 0 and the check below fails too.
        eventsStatus = r.status;
        return false;
      },
      [](const char*, std::size_t) { return false; });
  EXPECT_EQ(eventsStatus, 403);
  // Nothing was done: a refused call never reaches the application.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "streamers.json"));

  // The page itself needs no token: it is how the browser gets it.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::smatch meta;
  ASSERT_TRUE(std::regex_search(page->body, meta, std::regex(R"re(<meta name="ombrix-token" content="([0-9a-f]+)">)re")));
  EXPECT_EQ(meta[1].str(), server.token());
  // The page carries the token of this run; a stored copy would present an old token after a
  // restart.
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

TEST_F(Serve, CrossOriginRequestsAreRefused) {
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  // "null" is what browsers send for an origin they do not disclose. "localhost" with the right
  // port is accepted as a Host, yet it is refused here because it is a different origin from the
  // address the server listens on.
  for (const std::string& origin : {std::string("http://attacker.example"), std::string("null"), "http://localhost:" + std::to_string(server.port())}) {
    httplib::Headers headers = withToken(server);
    headers.emplace("Origin", origin);
    auto call = client.Post("/api/GetAppVersion", headers, "[]", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403) << origin;
  }
  httplib::Headers same = withToken(server);
  same.emplace("Origin", "http://" + server.authority());
  auto call = client.Post("/api/GetAppVersion", same, "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
}

TEST_F(Serve, TokenFileIsPrivateNewAtEachStartAndGoneAfterAStop) {
  std::filesystem::path file = dir_.path() / "data" / "serve-token";
  // Kept outside the block, whose end destroys the first server before the second one starts in
  // the same directory.
  std::string first;
  {
    test::ServeProcess server(dir_.path(), kLoopback);
    ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type; 0600 lets the owner read and
    // write and gives others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first = server.token();
    // 64 hexadecimal digits stand for 32 bytes.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{64}"))) << first;
    // Stopped explicitly, so that the exit code can be read and the process has ended before the
    // file is looked for.
    auto status = server.stopWith(SIGTERM);
    EXPECT_EQ(status.exitCode, 0) << status.describe();
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // A file left behind with loose permissions is replaced, not reused.
  test::writeText(file, "stale");
  // If the new start wrote into the existing file, these open permissions would survive and the
  // check for 0600 below would fail.
  std::filesystem::permissions(file, std::filesystem::perms::all);
  test::ServeProcess again(dir_.path(), kLoopback);
  ASSERT_TRUE(again.waitUntilListening()) << again.stderrText();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(again.token(), first);
  EXPECT_NE(again.token(), "stale");
}

TEST_F(Serve, InterruptStopsWithAnOpenEventStreamAndExitsZero) {
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  // A page's event stream stays open until the server ends it.
  std::atomic<bool> greeted{false};
  // Built before the thread starts. The reader uses `headers`, `greeted` and `server` by
  // reference, so it must be joined before they go out of scope.
  httplib::Headers headers = withToken(server);
  std::thread reader([&] {
    auto client = server.client();
    client.set_read_timeout(60);
    std::string received;
    (void)client.Get("/api/events", headers, [&](const char* data, std::size_t n) {
      received.append(data, n);
      // The search runs over everything received so far, because the greeting may arrive split
      // over two pieces.
      if (received.find(": connected") != std::string::npos) greeted = true;
      // The client never ends the stream itself, so the server has to.
      return true;
    });
  });
  // Wait until the stream said hello, so the interrupt meets an open stream.
  for (int i = 0; i < 900 && !greeted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(greeted);

  auto status = server.stopWith(SIGINT);
  // Joined after the interrupt: the reader returns once the server closes the stream, and joining
  // earlier would leave it waiting for its read timeout.
  reader.join();
  EXPECT_EQ(status.exitCode, 0) << status.describe() << "\n" << server.stderrText();
}

TEST_F(Serve, OtherThanLoopbackRefusesToStartWithoutAPassword) {
  test::ServeProcess server(dir_.path(), {"--listen", "0.0.0.0:0"});
  EXPECT_FALSE(server.waitUntilListening());
  // No signal is sent here: the process has to end by itself, and the log must name the missing
  // setting.
  auto status = server.wait();
  EXPECT_NE(status.exitCode, 0) << status.describe();
  EXPECT_NE(server.stderrText().find("serve_password"), std::string::npos) << server.stderrText();
  // The refusal must come before a token is written, so a failed start leaves no token file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "serve-token"));
}

TEST_F(Serve, WithAPasswordEveryRequestNeedsIt) {
  // The "ä" takes two bytes in UTF-8, so the password also has to survive the config file and the
  // Base64 of Basic authentication unchanged.
  const std::string password = "pässwort-42";
  test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n[serve]\nserve_password = " + password + "\n");
  test::ServeProcess server(dir_.path(), {"--listen", "0.0.0.0:0"});
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  // The two refusals can be told apart: 401 for a missing or wrong password, 403 for a missing
  // token once the password is right.
  EXPECT_EQ(page->status, 401);
  // This challenge is what makes a browser ask for the password.
  EXPECT_EQ(page->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u);
  auto call = client.Post("/api/GetAppVersion", withToken(server), "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 401) << "the token alone is not enough";

  client.set_basic_auth("user", "wrong");
  call = client.Post("/api/GetAppVersion", withToken(server), "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 401);

  client.set_basic_auth("user", password);
  page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  call = client.Post("/api/GetAppVersion", withToken(server), "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(body(call)["ok"], true);
  // The password is still set on the client, so just the token is missing from this call.
  call = client.Post("/api/GetAppVersion", "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403) << "the password alone is not enough";

  // The server is stopped before its log is searched, so lines written while stopping are covered
  // too.
  auto status = server.stopWith(SIGTERM);
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(server.stderrText().find(password), std::string::npos) << "the password was logged";
}

TEST_F(Serve, OnLoopbackASetPasswordIsRequiredToo) {
  // Every local user can reach a loopback address; the page hands out the token.
  const std::string password = "loopback-secret";
  test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n[serve]\nserve_password = " + password + "\n");
  test::ServeProcess server(dir_.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  // The refusal has a body of its own, which must not contain the token either.
  EXPECT_EQ(page->body.find(server.token()), std::string::npos) << "the page gave the token away";
  auto call = client.Post("/api/GetStreamers", withToken(server), "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 401);

  // Only a password is configured, no user name; this name differs from the one in the test above
  // and is accepted as well.
  client.set_basic_auth("any", password);
  page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  call = client.Post("/api/GetStreamers", withToken(server), "[]", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(body(call)["ok"], true);
}

}  // namespace
}  // namespace ombrix
