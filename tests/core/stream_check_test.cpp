// The look at an HLS address before a recording starts, against real local servers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "core/config/config.h"
#include "core/detector/stream_check.h"
#include "support/fake_douyin.h"
#include "support/local_server.h"
#include "support/silent_server.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// A live playlist of two segments with relative names and no end tag. It serves the plain media
// case, the good variant of the master, the redirect's target and the fake Douyin page.
constexpr const char* kMedia =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:41\n"
    "#EXTINF:2.000,\nstream-41.ts?expire=1\n#EXTINF:2.000,\nstream-42.ts?expire=1\n";

// Stream servers as the recorder meets them, one path per kind of answer.
class PlaylistServer {
 public:
  PlaylistServer() {
    auto& http = server_.server();
    // The handler copies body and type because it runs long after this call, when the parameters
    // of fixed are gone.
    auto fixed = [&http](const std::string& path, std::string body, std::string type) {
      http.Get(path, [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); });
    };
    const std::string m3u8 = "application/vnd.apple.mpegurl";
    fixed("/live/media.m3u8", kMedia, m3u8);
    // A byte-order mark and Windows line ends.
    fixed("/live/crlf.m3u8", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:2.0,\r\nseg-1.ts\r\n", m3u8);
    // Live, but nothing listed yet.
    fixed("/live/empty.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n", m3u8);
    fixed("/live/page.m3u8", "<html><body>not here</body></html>", "text/html");
    // Relative variants resolve against /live/. The first becomes /live/gone.m3u8, which has no
    // route and so answers 404; the second becomes /live/media.m3u8. The check passes only if it
    // goes on after a dead variant.
    fixed("/live/master.m3u8",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n../live/gone.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=400000\nmedia.m3u8\n",
          m3u8);
    // The sole variant answers 200 but lists no segment, so reaching a variant is not enough for a
    // good result.
    fixed("/live/master-empty.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nempty.m3u8\n", m3u8);
    http.Get("/live/moved.m3u8", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/live/media.m3u8");
    });
    http.Get("/live/forbidden.m3u8", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    server_.start();
  }

  [[nodiscard]] std::string url(const std::string& path) const { return server_.baseUrl() + path; }

 private:
  test::LocalServer server_;
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct CheckCase {
  const char* name;
  const char* path;
  bool ok;
  const char* reason;  // what the log is told, when not ok
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// The cases share one server for the whole suite. They can, because its answers are fixed and no
// case changes them.
class HlsCheckAnswers : public ::testing::TestWithParam<CheckCase> {
 protected:
  static void SetUpTestSuite() { server_ = new PlaylistServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static PlaylistServer* server_;
};
PlaylistServer* HlsCheckAnswers::server_ = nullptr;

TEST_P(HlsCheckAnswers, SaysWhetherFfmpegCanStart) {
  const CheckCase& c = GetParam();
  // The check runs with its default time budget, and the empty second argument stands where a
  // cancel token could go.
  const HlsCheck check = checkHlsPlaylist(server_->url(c.path), {});
  EXPECT_EQ(check.ok, c.ok) << check.reason;
  EXPECT_FALSE(check.cancelled);
  // The reason is compared for good addresses too: there it must be empty.
  EXPECT_EQ(check.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HlsCheckAnswers,
    ::testing::Values(CheckCase{"PlaylistWithSegments", "/live/media.m3u8", true, ""},
                      CheckCase{"ByteOrderMarkAndCrLf", "/live/crlf.m3u8", true, ""},
                      CheckCase{"RedirectToAPlaylist", "/live/moved.m3u8", true, ""},
                      CheckCase{"MasterWithOneGoodVariant", "/live/master.m3u8", true, ""},
                      CheckCase{"NotFound", "/live/gone.m3u8", false, "HTTP状态码 404"},
                      CheckCase{"Forbidden", "/live/forbidden.m3u8", false, "HTTP状态码 403"},
                      CheckCase{"NoSegmentsYet", "/live/empty.m3u8", false, "播放列表中没有分片"},
                      CheckCase{"MasterWhoseVariantIsEmpty", "/live/master-empty.m3u8", false, "变体播放列表中没有分片"},
                      CheckCase{"AnHtmlPage", "/live/page.m3u8", false, "不是m3u8播放列表"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server takes the place of a stream host that hangs. No budget is passed, so the reason must
// name the default of 5 seconds, and running out of time must not be reported as a cancellation.
TEST(HlsCheck, AServerThatNeverAnswersFailsWithinTheBudget) {
  test::SilentServer silent;
  const auto start = std::chrono::steady_clock::now();
  const HlsCheck check = checkHlsPlaylist("http://127.0.0.1:" + std::to_string(silent.port()) + "/live.m3u8", {});
  EXPECT_FALSE(check.ok);
  EXPECT_FALSE(check.cancelled);
  EXPECT_EQ(check.reason, "5秒内无应答");
  // Only a safety net: the budget is 5 s, a hang would be minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(HlsCheck, NothingListeningOrNoHttpAddressIsNotOk) {
  const HlsCheck refused = checkHlsPlaylist("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x.m3u8", {});
  EXPECT_FALSE(refused.ok);
  // Just the prefix is fixed here; what follows it depends on the connection error.
  EXPECT_TRUE(refused.reason.starts_with("无应答: ")) << refused.reason;
  // The rtmp address names a host and still fails, so the scheme decides, and the empty string
  // gets the same reason.
  for (const char* url : {"", "file:///etc/passwd", "rtmp://127.0.0.1/live/x"}) {
    const HlsCheck check = checkHlsPlaylist(url, {});
    EXPECT_FALSE(check.ok) << url;
    EXPECT_EQ(check.reason, "不是HTTP地址") << url;
  }
}

TEST(HlsCheck, CancellationEndsTheWaitAndSaysNothingAboutTheAddress) {
  // The server and the token are declared before the future. The future is then destroyed first,
  // and its destructor waits for the task, so the references the task holds stay valid.
  test::SilentServer silent;
  utils::CancelToken cancel;
  // A budget far beyond the test's bound: only the cancellation can end the wait.
  auto check = std::async(std::launch::async, [&] {
    return checkHlsPlaylist("http://127.0.0.1:" + std::to_string(silent.port()) + "/live.m3u8", cancel, 10min);
  });
  // Gives the check time to get into its wait before the token is cancelled.
  std::this_thread::sleep_for(300ms);
  cancel.cancel();
  ASSERT_EQ(check.wait_for(60s), std::future_status::ready);
  const HlsCheck result = check.get();
  // A cancelled check is not ok either, so a caller has to look at cancelled before it blames the
  // address.
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
}

// The program's HTTP client: the [network] settings lead a Douyin host name to the local
// server and its test authority is trusted.
TEST(HlsCheck, GoesThroughTheNetworkSettings) {
  // The page is registered and the fake installed before the check, which takes its network
  // settings from the current configuration.
  test::FakeDouyin fake;
  fake.page("live.douyin.com", "/stage/stream-1_or4.m3u8", kMedia, "application/vnd.apple.mpegurl");
  fake.install();
  const HlsCheck check = checkHlsPlaylist("https://live.douyin.com/stage/stream-1_or4.m3u8?expire=1", {});
  // The current configuration is shared by the process, so it is put back before later tests read
  // it.
  config::setCurrent(config::defaults());
  EXPECT_TRUE(check.ok) << check.reason;
  // One hit means the playlist was fetched once. The path is counted without the query the address
  // carried.
  EXPECT_EQ(fake.hits("live.douyin.com", "/stage/stream-1_or4.m3u8"), 1);
}

}  // namespace
}  // namespace ombrix
