// The window's media server on loopback, as WebKit's player and the page's fetch reach
// it: the key opens it, the id names the file, one range per request, and the page's
// origin alone may read the answers from a script.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/app/app.h"
#include "core/storage/storage.h"
#include "frontends/desktop/window_media_server.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ombrix::desktop {
namespace {

using nlohmann::json;

// Starts the media server over a temporary directory holding one recording and asks it for that
// file with an HTTP client. The fixture writes the files and gets the recording's id from the App;
// each test starts its own server from that App, turns the id into a URL and sends requests built
// from its path and key. The tests compare status, headers and bytes, then the answers given to
// different origins, then where the port can be reached and for how long. The server is a local of
// the test body, so it is destroyed before the fixture's App.
constexpr const char* kOrigin = "ombrix://app";

// This machine's first IPv4 address that is not loopback, if it has one.
std::optional<std::string> otherLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr, and the cast below is valid only for
    // AF_INET, so both checks come first.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  // `found` holds its own copy of the text, so the list can be freed before returning.
  freeifaddrs(list);
  return found;
}

class WindowMediaServerTest : public ::testing::Test {
 protected:
  WindowMediaServerTest() : cwd_(dir_.path()), storage_(dir_.file("data/streamers.json")), app_(storage_) {
    test::writeText(dir_.file("config.ini"), "[storage]\nkeep_free_gb = 0\n");
    test::writeText(dir_.file("data/streamers.json"),
                    json{{"streamers", json::array()}, {"settings", {{"savePath", dir_.str() + "/video"}}}}.dump());
    test::writeText(dir_.path() / "video" / platform::utf8Path("主播甲/主播甲_2025-03-07_21-05-09.mp4"), content_);
    // Shares the recording's stem, so the request with chat=1 is refused although this file is on
    // disk.
    test::writeText(dir_.path() / "video" / platform::utf8Path("主播甲/主播甲_2025-03-07_21-05-09.jsonl"), "{}\n");
  }

  // The one recording's id, as the App lists it.
  std::string recordingId() {
    const nlohmann::ordered_json items = app_.GetRecordingFiles(0, 10, {})["items"];
    // Exactly one item is expected, so the .jsonl must not be listed as a second one; any other
    // count gives an empty id.
    return items.size() == 1 ? items[0]["id"].get<std::string>() : std::string();
  }

  // Members are built from top to bottom and destroyed in reverse: the directory must exist before
  // the working directory moves into it, and storage_ before app_.
  test::TempDir dir_;
  test::ScopedWorkingDir cwd_;
  Storage storage_;
  App app_;
  // 300007 bytes; the last seven differ from the rest, so a suffix range read from the wrong place
  // shows.
  const std::string content_ = std::string(300000, 'r') + "the end";
};

TEST_F(WindowMediaServerTest, TheKeyAndTheIdOpenOneRecordingInRanges) {
  auto server = WindowMediaServer::start(app_, kOrigin);
  ASSERT_TRUE(server.ok()) << server.error().message();
  const std::string id = recordingId();
  ASSERT_FALSE(id.empty());
  const std::string url = server.value()->urlFor(id);
  std::smatch parts;
  // The matches point into `url`, which must stay alive and unchanged while `parts` is read.
  ASSERT_TRUE(std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)(/media/[0-9a-f]{16})\?key=([0-9a-f]{64}))")))
      << url;
  EXPECT_EQ(std::stoi(parts[1].str()), server.value()->port());
  const std::string path = parts[2].str();
  const std::string key = parts[3].str();
  EXPECT_EQ(server.value()->urlMaker()(id), url);

  httplib::Client client("127.0.0.1", server.value()->port());
  const std::string size = std::to_string(content_.size());
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    httplib::Headers headers;
    int status;
    std::string contentRange;  // empty: none
    std::string body;
  };
  std::string otherKey = key;
  // Changes only the last digit, so the key keeps its length and hex form but is certain to
  // differ.
  otherKey.back() = otherKey.back() == '0' ? '1' : '0';
  // Ranges are inclusive: 100-199 is 100 bytes. With 300007 bytes, "-7" gives 300000-300006, and a
  // range from 300007 starts one past the last byte, hence 416.
  const std::vector<Case> cases = {
      {"a range", "GET", path + "?key=" + key, {{"Range", "bytes=100-199"}}, 206, "bytes 100-199/" + size,
       content_.substr(100, 100)},
      {"the end", "GET", path + "?key=" + key, {{"Range", "bytes=-7"}}, 206,
       "bytes " + std::to_string(content_.size() - 7) + "-" + std::to_string(content_.size() - 1) + "/" + size, "the end"},
      {"the whole file", "GET", path + "?key=" + key, {}, 200, "", content_},
      {"outside the file", "GET", path + "?key=" + key, {{"Range", "bytes=" + size + "-"}}, 416, "bytes */" + size, ""},
      {"HEAD", "HEAD", path + "?key=" + key, {}, 200, "", ""},
      {"no key", "GET", path, {}, 403, "", "forbidden"},
      {"a wrong key", "GET", path + "?key=" + otherKey, {}, 403, "", "forbidden"},
      {"an unknown id", "GET", "/media/0123456789abcdef?key=" + key, {}, 404, "", "not found"},
      {"its chat", "GET", path + "?key=" + key + "&chat=1", {}, 404, "", "not found"},
      {"a path, not an id", "GET", "/media/../config.ini?key=" + key, {}, 404, "", ""},
      {"another name for this address", "GET", path + "?key=" + key, {{"Host", "localhost.example:80"}}, 403, "",
       "forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.method == "HEAD" ? client.Head(c.target, c.headers) : client.Get(c.target, c.headers);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, c.status);
    // A missing header reads as an empty string, so an empty expectation also checks that none was
    // sent.
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
    // A 404 with no expected body leaves the body unchecked; only the path case uses this.
    if (c.status != 404 || !c.body.empty()) {
      // Compared as a bool so that a mismatch prints 80 bytes, not the whole 300 KB.
      EXPECT_TRUE(answer->body == c.body) << answer->body.substr(0, 80);
    }
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(answer->get_header_value("Content-Type"), "video/mp4");
      EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
    }
    if (c.method == "HEAD") {
      EXPECT_EQ(answer->get_header_value("Content-Length"), size);
    }
    EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin")) << "no Origin was sent";
  }
  // Anything but reading a recording is not served.
  auto posted = client.Post(path + "?key=" + key, "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_GE(posted->status, 400);
}

// The page's fetch (mpegts.js) reads the answer; a page of any other origin cannot.
TEST_F(WindowMediaServerTest, OnlyThePageOriginMayReadAnswersFromAScript) {
  auto server = WindowMediaServer::start(app_, kOrigin);
  ASSERT_TRUE(server.ok()) << server.error().message();
  const std::string url = server.value()->urlFor(recordingId());
  // Drops scheme, host and port but keeps the key in the query.
  const std::string target = url.substr(url.find("/media/"));
  httplib::Client client("127.0.0.1", server.value()->port());

  // "null" is what browsers send for an opaque origin, such as a sandboxed frame.
  for (const std::string& origin : {std::string(kOrigin), std::string("http://evil.example"), std::string("null")}) {
    SCOPED_TRACE(origin);
    const bool page = origin == kOrigin;
    auto got = client.Get(target, {{"Origin", origin}, {"Range", "bytes=0-9"}});
    ASSERT_TRUE(got);
    // A foreign origin with the key still gets the bytes; the absent Allow-Origin header is what
    // makes a browser withhold them from its script.
    EXPECT_EQ(got->status, 206);
    EXPECT_EQ(got->get_header_value("Access-Control-Allow-Origin"), page ? origin : "");
    if (page) {
      // Scripts cannot read Content-Range across origins unless it is exposed.
      EXPECT_NE(got->get_header_value("Access-Control-Expose-Headers").find("Content-Range"), std::string::npos);
    }
    auto preflight = client.Options(target, {{"Origin", origin},
                                             {"Access-Control-Request-Method", "GET"},
                                             {"Access-Control-Request-Headers", "range"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, page ? 204 : 403);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), page ? "Range" : "");
  }
  // The page's own origin is used here, so the refusal comes from the method.
  auto writing = client.Options(target, {{"Origin", kOrigin}, {"Access-Control-Request-Method", "DELETE"}});
  ASSERT_TRUE(writing);
  EXPECT_EQ(writing->status, 403);
}

// Bound to loopback only: this machine's other address has nothing on that port; and the
// server is gone with its object.
TEST_F(WindowMediaServerTest, ListensOnLoopbackOnlyAndStopsWithItsObject) {
  auto server = WindowMediaServer::start(app_, kOrigin);
  ASSERT_TRUE(server.ok()) << server.error().message();
  const int port = server.value()->port();
  const std::string url = server.value()->urlFor(recordingId());
  const std::string target = url.substr(url.find("/media/"));
  httplib::Client loopback("127.0.0.1", port);
  // Shows that the target answers before the checks below count silence as success.
  ASSERT_TRUE(loopback.Head(target));

  const std::optional<std::string> other = otherLocalAddress();
  // Without another IPv4 address this check is skipped and the test goes on.
  if (other) {
    httplib::Client outside(*other, port);
    // Bounds the wait where packets to the port are dropped instead of refused.
    outside.set_connection_timeout(5);
    auto answer = outside.Head(target);
    EXPECT_FALSE(answer) << "served on " << *other;
  }

  // Destroys the server but leaves the result holding an empty pointer, so port and target were
  // copied out earlier.
  server.value().reset();
  httplib::Client after("127.0.0.1", port);
  after.set_connection_timeout(5);
  EXPECT_FALSE(after.Head(target)) << "still served after the server was destroyed";
}

}  // namespace
}  // namespace ombrix::desktop
