// The real program in serve mode records a live room of the fake Douyin with the real
// ffmpeg: the page's event stream carries the start and the end of the recording.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The data lines of every frame of `event` in an event-stream text, parsed.
std::vector<json> framesOf(const std::string& stream, const std::string& event) {
  std::vector<json> out;
  // The event line and the data line must follow each other directly for a frame to match, so the
  // name has to be complete: asking for "recording:start" would not find "recording:started".
  const std::string head = "event: " + event + "\ndata: ";
  for (auto at = stream.find(head); at != std::string::npos; at = stream.find(head, at + 1)) {
    auto start = at + head.size();
    auto end = stream.find('\n', start);
    // A data line whose newline has not arrived yet is left out. A caller that polls a growing
    // text therefore never gets half a JSON value from here; a later poll finds the frame whole.
    if (end == std::string::npos) break;
    // With exceptions off, text that is not JSON becomes a discarded value, which still counts as
    // a frame in the size checks below.
    out.push_back(json::parse(stream.substr(start, end - start), nullptr, false));
  }
  return out;
}

TEST(ServeRecordingEvents, TheEventStreamCarriesTheStartAndTheEndOfARecording) {
  test::TempDir dir;
  test::TempDir saveRoot;
  test::FakeDouyin fake;
  test::HlsStream hls({.seconds = 4, .segmentDelay = 300ms});
  test::LiveRoomPageOptions room;
  room.nickname = "午后电台";
  room.hlsFullHd = room.hlsHd = hls.finishedUrl();
  fake.liveRoom("7355550000", room);
  // The program reaches the fake under the real names, as the tests' own config does.
  config::Config c = fake.config();
  std::string connectTo;
  for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
  test::writeText(dir.path() / "config.ini",
                  "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile +
                      "\n[storage]\nkeep_free_gb = 0\n");  // its recordings stay whatever the disk holds

  test::ServeProcess server(dir.path(), {"--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const httplib::Headers token = {{"X-Ombrix-Token", server.token()}};

  std::mutex mutex;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto client = server.client();
    client.set_read_timeout(120);
    (void)client.Get("/api/events", token, [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      return !done.load();
    });
  });
  auto stream = [&] {
    std::lock_guard lock(mutex);
    return received;
  };
  for (int i = 0; i < 600 && stream().find(": connected") == std::string::npos; ++i) std::this_thread::sleep_for(100ms);

  auto client = server.client();
  json settings = json::parse(client.Post("/api/GetSettings", token, "[]", "application/json")->body)["result"];
  settings["savePath"] = saveRoot.str();
  settings["recordFormat"] = "ts";
  settings["sliceDuration"] = 0;
  ASSERT_EQ(json::parse(client.Post("/api/UpdateSettings", token, json::array({settings}).dump(), "application/json")->body)["ok"], true);
  auto added = json::parse(client.Post("/api/AddStreamer", token, R"(["https://live.douyin.com/7355550000"])",
                                       "application/json")->body);
  ASSERT_EQ(added["ok"], true) << added.dump();
  ASSERT_EQ(json::parse(client.Post("/api/StartDetection", token, "[]", "application/json")->body)["ok"], true);

  for (int i = 0; i < 1200 && framesOf(stream(), "recording:finished").empty(); ++i) std::this_thread::sleep_for(100ms);
  (void)client.Post("/api/StopDetection", token, "[]", "application/json");
  done = true;
  server.stopWith(SIGTERM);
  reader.join();

  auto started = framesOf(stream(), "recording:started");
  auto finished = framesOf(stream(), "recording:finished");
  ASSERT_EQ(started.size(), 1u) << server.stderrText();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(started[0]["event"], "recording_started");
  EXPECT_EQ(started[0]["anchor"], "午后电台");
  EXPECT_EQ(started[0]["streamer"], added["result"]["id"]);
  EXPECT_EQ(finished[0]["event"], "recording_finished");
  EXPECT_EQ(finished[0]["file"], started[0]["file"]);
  const std::string file = finished[0]["file"];
  EXPECT_EQ(file.rfind(saveRoot.str(), 0), 0u) << file;
  EXPECT_GT(std::filesystem::file_size(file), 0u);  // the stream's bytes arrived
  EXPECT_EQ(finished[0]["bytes"], std::filesystem::file_size(file));
}

}  // namespace
}  // namespace ombrix
