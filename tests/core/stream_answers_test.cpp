// The look at the address a recording broke off from, during a pause of the page reads:
// HLS playlists and a real HTTP-FLV stream on local servers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "core/config/config.h"
#include "core/detector/stream_answers.h"
#include "support/flv_stream.h"
#include "support/local_server.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// The two playlists differ only in the closing #EXT-X-ENDLIST, the HLS tag which says that no
// further segments will be added.
constexpr const char* kLive = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.000,\nstream-41.ts\n";
constexpr const char* kEnded =
    "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.000,\nstream-41.ts\n#EXT-X-ENDLIST\n";

// The playlists, and the real FLV stream beside them.
class StreamServers {
 public:
  // Routes are registered before the server starts. Paths without a route, such as /gone.m3u8,
  // give the 404 cases.
  StreamServers() {
    auto& http = hls_.server();
    auto fixed = [&http](const std::string& path, std::string body) {
      // The handler keeps its own copy of the body, because it runs long after this constructor
      // has returned.
      http.Get(path, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/vnd.apple.mpegurl");
      });
    };
    fixed("/live.m3u8", kLive);
    fixed("/ended.m3u8", kEnded);
    // The master playlist has no end tag of its own and names its variant by a relative address,
    // so the check has to resolve that address and read the second playlist to see the end.
    fixed("/master-ended.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nended.m3u8\n");
    hls_.start();
  }

  // Turns a case's short form into an address. The table is built before the servers exist, so it
  // cannot hold their addresses. "hls:/live.m3u8" loses its four-character prefix and becomes the
  // HLS server's base address plus "/live.m3u8"; a text of no known form, like the rtmp one, is
  // returned unchanged.
  [[nodiscard]] std::string url(const std::string& where) const {
    if (where == "flv") return flv_.url();
    if (where.starts_with("flv:")) return flv_.baseUrl() + where.substr(4);
    if (where.starts_with("hls:")) return hls_.baseUrl() + where.substr(4);
    return where;
  }

 private:
  test::LocalServer hls_;
  test::FlvStream flv_;
};

struct AnswerCase {
  const char* name;
  StreamKind kind;
  const char* where;  // "flv", "flv:<path>", "hls:<path>" or an address
  bool answers;
  const char* reason;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// The servers are started once for the whole suite and shared by its cases, which only read from
// them.
class StreamAnswers : public ::testing::TestWithParam<AnswerCase> {
 protected:
  // Runs before the first case. GoogleTest requires it to be static, which is why the servers hang
  // on a static pointer that is deleted and cleared in the matching teardown.
  static void SetUpTestSuite() {
    config::setCurrent(config::defaults());
    servers_ = new StreamServers;
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  static StreamServers* servers_;
};
StreamServers* StreamAnswers::servers_ = nullptr;

TEST_P(StreamAnswers, SayWhetherTheRecordingCanGoOnFromTheAddress) {
  const AnswerCase& c = GetParam();
  // The empty second argument is a fresh token that nobody cancels, so the answer must come from
  // the address alone.
  const StreamAnswer answer = checkStreamAnswers({c.kind, servers_->url(c.where)}, {});
  EXPECT_EQ(answer.answers, c.answers) << answer.reason;
  EXPECT_FALSE(answer.cancelled);
  EXPECT_EQ(answer.reason, c.reason);
}

// A successful HTTP reply is not enough for FLV: the live playlist is served without error, yet it
// is refused as not being FLV data. An address that answers gives an empty reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAnswers,
    ::testing::Values(AnswerCase{"HlsLive", StreamKind::kHls, "hls:/live.m3u8", true, ""},
                      AnswerCase{"HlsEnded", StreamKind::kHls, "hls:/ended.m3u8", false, "播放列表已结束"},
                      AnswerCase{"HlsVariantEnded", StreamKind::kHls, "hls:/master-ended.m3u8", false,
                                 "播放列表已结束"},
                      AnswerCase{"HlsGone", StreamKind::kHls, "hls:/gone.m3u8", false, "HTTP状态码 404"},
                      AnswerCase{"FlvLive", StreamKind::kFlv, "flv", true, ""},
                      AnswerCase{"FlvGone", StreamKind::kFlv, "flv:/live/gone.flv", false, "HTTP状态码 404"},
                      AnswerCase{"FlvAddressServingAPlaylist", StreamKind::kFlv, "hls:/live.m3u8", false,
                                 "不是FLV数据"},
                      AnswerCase{"FlvNotHttp", StreamKind::kFlv, "rtmp://127.0.0.1/live/x", false, "不是HTTP地址"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamAnswer, ACancelledLookSaysNothingAboutTheAddress) {
  test::FlvStream flv;
  utils::CancelToken cancel;
  // Cancelled before the look begins, so the result does not depend on timing.
  cancel.cancel();
  // The FLV address is a live one, which the table above expects to answer. Here answers is false
  // for both kinds, and the cancelled flag is what lets a caller tell this from an address that is
  // really gone.
  for (StreamKind kind : {StreamKind::kHls, StreamKind::kFlv}) {
    const StreamAnswer answer = checkStreamAnswers({kind, flv.url()}, cancel);
    EXPECT_FALSE(answer.answers);
    EXPECT_TRUE(answer.cancelled);
  }
}

}  // namespace
}  // namespace ombrix
