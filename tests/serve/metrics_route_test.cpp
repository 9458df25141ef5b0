// GET /metrics of the real program in serve mode: who may read it, its format, and
// figures that follow what the program does (a recording of the fake Douyin's live room
// with the real ffmpeg).
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "frontends/serve/metrics_access.h"
#include "serve/support/serve_process.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::vector<std::string> kLoopback = {"--listen", "127.0.0.1:0"};

// The value of the sample `series` (name and labels as rendered) in a metrics text.
std::optional<double> sample(const std::string& text, const std::string& series) {
  const std::string head = series + " ";
  for (auto at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return std::stod(text.substr(at + head.size()));
  }
  return std::nullopt;
}

TEST(ServeMetrics, LoopbackPeersReadThemWithoutATokenInTheTextFormat) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n");
  test::ServeProcess server(dir.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // Every line a comment or a sample, each metric's HELP and TYPE before its samples.
  const std::regex line(R"((# (HELP|TYPE) [a-z_]+ .+)|([a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? [-+0-9.eInfNa]+))");
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = metrics->body.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string text = metrics->body.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
  EXPECT_GT(lines, 30u);
  for (const char* series : {"ombrix_streamers_watched", "ombrix_recordings_started_total", "ombrix_page_request_rate",
                             "ombrix_go_live_to_first_byte_seconds_count", "ombrix_browser_renders_total"}) {
    EXPECT_EQ(sample(metrics->body, series), 0.0 + (std::string(series) == "ombrix_page_request_rate")) << series;
  }
  EXPECT_GT(sample(metrics->body, "ombrix_save_path_free_bytes").value_or(0), 0);
  EXPECT_NE(metrics->body.find("# TYPE ombrix_checks_total counter\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("ombrix_go_live_to_first_byte_seconds_bucket{le=\"+Inf\"} 0\n"), std::string::npos);
}

TEST(ServeMetrics, WithoutATokenSetThePasswordStillApplies) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n[serve]\nserve_password = pw\n");
  test::ServeProcess server(dir.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();
  auto without = client.Get("/metrics");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, 401);
  client.set_basic_auth("ombrix", "pw");
  auto with = client.Get("/metrics");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->status, 200);
}

TEST(ServeMetrics, WithATokenSetOnlyTheTokenOpensThem) {
  test::TempDir dir;
  test::writeText(dir.path() / "config.ini", "douyin_cookie =\n[serve]\nmetrics_token = s3cret-metrics\n");
  test::ServeProcess server(dir.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  auto client = server.client();

  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", "/metrics", {}, 401},
      {"a wrong bearer token", "/metrics", {{"Authorization", "Bearer s3cret-metric"}}, 403},
      {"a wrong query token", "/metrics?token=nope", {}, 403},
      {"a password scheme instead", "/metrics", {{"Authorization", "Basic czNjcmV0LW1ldHJpY3M="}}, 401},
      {"the bearer token", "/metrics", {{"Authorization", "Bearer s3cret-metrics"}}, 200},
      {"the scheme in any case", "/metrics", {{"Authorization", "bearer s3cret-metrics"}}, 200},
      {"the query token", "/metrics?token=s3cret-metrics", {}, 200},
      // A scraper names the server as it likes: the token stands in for the Host check.
      {"the token under another host name", "/metrics",
       {{"Authorization", "Bearer s3cret-metrics"}, {"Host", "recorder.home.arpa:9100"}}, 200},
      {"another host name without it", "/metrics", {{"Host", "recorder.home.arpa:9100"}}, 401},
  };
  for (const Case& c : cases) {
    auto answer = client.Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_NE(answer->body.find("# TYPE ombrix_recordings_started_total counter"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(answer->body.find("ombrix_"), std::string::npos) << c.what;
    }
    if (c.status == 401) EXPECT_EQ(answer->get_header_value("WWW-Authenticate").rfind("Bearer", 0), 0u) << c.what;
  }
  // The token is a secret: never in the log.
  EXPECT_EQ(server.stderrText().find("s3cret-metrics"), std::string::npos);
}

TEST(ServeMetrics, TheFiguresFollowARecordingOfALiveRoom) {
  test::TempDir dir;
  test::TempDir saveRoot;
  test::FakeDouyin fake;
  test::HlsStream hls({.seconds = 6, .segmentDelay = 300ms});
  test::LiveRoomPageOptions room;
  room.nickname = "夜航电台";
  room.hlsFullHd = room.hlsHd = hls.finishedUrl();
  fake.liveRoom("7355551111", room);
  config::Config c = fake.config();
  std::string connectTo;
  for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
  test::writeText(dir.path() / "config.ini",
                  "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile + "\n");

  test::ServeProcess server(dir.path(), kLoopback);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const httplib::Headers token = {{"X-Ombrix-Token", server.token()}};
  auto client = server.client();
  auto metrics = [&] {
    auto r = client.Get("/metrics");
    return r && r->status == 200 ? r->body : std::string();
  };

  json settings = json::parse(client.Post("/api/GetSettings", token, "[]", "application/json")->body)["result"];
  settings["savePath"] = saveRoot.str();
  settings["recordFormat"] = "ts";
  settings["sliceDuration"] = 0;
  ASSERT_EQ(json::parse(client.Post("/api/UpdateSettings", token, json::array({settings}).dump(), "application/json")->body)["ok"], true);
  ASSERT_EQ(json::parse(client.Post("/api/AddStreamer", token, R"(["https://live.douyin.com/7355551111"])",
                                    "application/json")->body)["ok"], true);
  EXPECT_EQ(sample(metrics(), "ombrix_streamers_watched"), 0);  // detection is not running yet
  ASSERT_EQ(json::parse(client.Post("/api/StartDetection", token, "[]", "application/json")->body)["ok"], true);

  std::string during;
  for (int i = 0; i < 1200; ++i) {
    during = metrics();
    if (sample(during, "ombrix_recordings_started_total") == 1) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(sample(during, "ombrix_recordings_started_total"), 1) << server.stderrText();
  EXPECT_EQ(sample(during, "ombrix_streamers_watched"), 1);
  std::string after;
  for (int i = 0; i < 1200; ++i) {
    after = metrics();
    if (sample(after, "ombrix_recordings_finished_total").value_or(0) >= 1) break;
    std::this_thread::sleep_for(100ms);
  }
  (void)client.Post("/api/StopDetection", token, "[]", "application/json");
  server.stopWith(SIGTERM);

  EXPECT_GE(sample(after, "ombrix_recordings_finished_total").value_or(0), 1) << server.stderrText();
  EXPECT_EQ(sample(after, "ombrix_recordings_failed_total"), 0);
  EXPECT_GT(sample(after, "ombrix_recorded_bytes_total").value_or(0), 0);
  // The room was read through a door or a page that said "live".
  EXPECT_NE(after.find(",result=\"good\"} "), std::string::npos) << after;
  EXPECT_EQ(sample(after, "ombrix_go_live_to_first_byte_seconds_count"), 1);
  EXPECT_GT(sample(after, "ombrix_page_requests_total").value_or(0), 0);
}

TEST(MetricsAccess, WhoMayReadTheMetrics) {
  struct Case {
    const char* what;
    serve::MetricsRequest request;
    std::string token;
    std::optional<int> refused;
    bool guardApplies;
  };
  const std::vector<Case> cases = {
      {"loopback, no token set", {std::nullopt, std::nullopt, "127.0.0.1"}, "", std::nullopt, true},
      {"IPv6 loopback", {std::nullopt, std::nullopt, "::1"}, "", std::nullopt, true},
      {"IPv4-mapped loopback", {std::nullopt, std::nullopt, "::ffff:127.0.0.1"}, "", std::nullopt, true},
      {"another peer, no token set", {std::nullopt, std::nullopt, "192.168.1.20"}, "", 403, true},
      {"another mapped peer", {std::nullopt, std::nullopt, "::ffff:10.0.0.2"}, "", 403, true},
      {"another peer with the token", {"Bearer t0k", std::nullopt, "192.168.1.20"}, "t0k", std::nullopt, false},
      {"another peer with the query token", {std::nullopt, "t0k", "192.168.1.20"}, "t0k", std::nullopt, false},
      {"loopback without the token once set", {std::nullopt, std::nullopt, "127.0.0.1"}, "t0k", 401, false},
      {"a longer token", {"Bearer t0kk", std::nullopt, "127.0.0.1"}, "t0k", 403, false},
      {"an empty bearer", {"Bearer ", std::nullopt, "127.0.0.1"}, "t0k", 401, false},
  };
  for (const Case& c : cases) {
    serve::MetricsAccess access = serve::metricsAccess(c.request, c.token);
    EXPECT_EQ(access.refusal ? std::optional<int>(access.refusal->status) : std::nullopt, c.refused) << c.what;
    EXPECT_EQ(access.guardApplies, c.guardApplies) << c.what;
  }
}

}  // namespace
}  // namespace ombrix
