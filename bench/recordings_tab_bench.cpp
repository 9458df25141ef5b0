// What opening the recordings tab costs with 10,000 recordings on disk: the real program
// in serve mode, a save path of 100 streamer folders with 100 recordings each (all in its
// index, as after months of recording), 14 days of broadcasts, and the two calls the tab
// makes when it opens (the first page of the list and the timeline), timed over HTTP.
// Prints the first (cold) and the median of 20 openings. Target: under one second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utils/time_format.h"
#include "platform/utf8_path.h"
#include "serve/support/serve_process.h"
#include "support/temp_dir.h"

namespace {

using namespace ombrix;
using Clock = std::chrono::steady_clock;

constexpr int kStreamers = 100;
constexpr int kPerStreamer = 100;

std::string stamp(std::chrono::system_clock::time_point t) {
  return utils::formatLocalTime(t, "%Y-%m-%d_%H-%M-%S");
}

// Both calls of the tab's opening; their time in milliseconds, or -1 when one failed.
double openTab(httplib::Client& client, const std::string& token, std::size_t* items) {
  const httplib::Headers headers{{"X-Ombrix-Token", token}};
  const auto start = Clock::now();
  auto list = client.Post("/api/GetRecordingFiles", headers, "[0, 50]", "application/json");
  auto timeline = client.Post("/api/GetBroadcastTimeline", headers, "[14]", "application/json");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!list || list->status != 200 || !timeline || timeline->status != 200) return -1;
  auto answer = nlohmann::json::parse(list->body, nullptr, false);
  if (answer.is_discarded() || !answer.value("ok", false)) return -1;
  *items = answer["result"]["total"].get<std::size_t>();
  return ms;
}

}  // namespace

int main() {
  test::TempDir work;
  const auto saveRoot = work.path() / "video";
  const auto now = std::chrono::system_clock::now();
  auto streamers = nlohmann::json::array();
  auto index = nlohmann::json::array();
  auto broadcasts = nlohmann::json::array();
  for (int s = 0; s < kStreamers; ++s) {
    const std::string id = "2025010100" + std::to_string(1000 + s);
    const std::string name = "主播" + std::to_string(s);
    streamers.push_back({{"id", id}, {"name", name}, {"platform", "douyin"},
                         {"url", "https://live.douyin.com/73" + std::to_string(10000000 + s)},
                         {"status", "offline"}, {"recordStrategy", "auto"}, {"recordMode", "video"}});
    for (int r = 0; r < kPerStreamer; ++r) {
      // One recording a day per streamer, hourly slices on some days.
      const auto start = now - std::chrono::hours(24 * (r / 2 + 1)) + std::chrono::hours(r % 2);
      const std::string file = name + "/" + name + "_" + stamp(start) + (r % 2 ? "_001.mp4" : ".ts");
      test::writeText(saveRoot / platform::utf8Path(file), std::string(1024, 'x'));
      index.push_back({{"file", file}, {"streamerId", id}, {"start", utils::formatRfc3339(start)},
                       {"duration", 3600.0}, {"bytes", 1024}});
    }
    for (int d = 1; d <= 14; ++d) {
      const auto start = now - std::chrono::hours(24 * d);
      broadcasts.push_back({{"streamerId", id}, {"start", utils::formatRfc3339(start)},
                            {"end", utils::formatRfc3339(start + std::chrono::hours(2))}, {"recorded", true}});
    }
  }
  test::writeText(work.path() / "data" / "streamers.json",
                  nlohmann::json{{"streamers", streamers},
                                 {"settings", {{"savePath", platform::utf8String(saveRoot)}, {"recordFormat", "ts"}}}}
                      .dump());
  test::writeText(work.path() / "data" / "recordings.json",
                  nlohmann::json{{"broadcasts", broadcasts}, {"recordings", index}}.dump(2));
  test::writeText(work.path() / "config.ini", "douyin_cookie =\n");

  test::ServeProcess server(work.path(), {"--listen", "127.0.0.1:0"});
  if (!server.waitUntilListening()) {
    std::fprintf(stderr, "serve did not start:\n%s\n", server.stderrText().c_str());
    return 1;
  }
  httplib::Client client = server.client();
  client.set_read_timeout(std::chrono::seconds(30));
  std::size_t total = 0;
  const double first = openTab(client, server.token(), &total);
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) times.push_back(openTab(client, server.token(), &total));
  std::sort(times.begin(), times.end());
  if (first < 0 || times.front() < 0) {
    std::fprintf(stderr, "a call failed:\n%s\n", server.stderrText().c_str());
    return 1;
  }
  std::printf("recordings tab: %zu recordings of %d streamers on disk, all in the index\n", total, kStreamers);
  std::printf("opening (GetRecordingFiles 0..50 + GetBroadcastTimeline 14 days): first %.1f ms, median %.1f ms, "
              "slowest %.1f ms (target: under 1000 ms)\n",
              first, times[times.size() / 2], times.back());
  return 0;
}
