// A crowd of connections that never send a byte, against the real program in serve mode
// under the descriptor limit a service gets: the program's descriptors and threads stay
// bounded, a page call still answers, and a live room is still recorded with the real
// ffmpeg meanwhile.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/idle_flood.h"
#include "serve/support/serve_process.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kServiceLimit = 1024;  // what systemd gives a service
// Nearly twice the server's limit, so it cannot hold a descriptor for each connection.
constexpr std::size_t kFlood = 2000;
// Well under the limit of 1024, so a server that merely stops at its limit still fails the check.
constexpr int kMostDescriptors = 300;

int threadsOf(int pid) { return std::atoi(test::statusField(pid, "Threads").c_str()); }

// The largest recording under `root`, in bytes.
std::uintmax_t recordedBytes(const std::filesystem::path& root) {
  std::uintmax_t most = 0;
  // With error codes, a folder that is missing or changes during the walk does not throw: the walk
  // ends, and 0 or the largest size so far is returned.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) most = std::max(most, it->file_size(ec));
  }
  return most;
}

TEST(ServeFlood, SilentConnectionsHoldFewDescriptorsAndNoThreadsAndRecordingGoesOn) {
  // This process holds the crowd's ends of the connections.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  ASSERT_GE(own.rlim_max, kFlood + 500) << "the test needs that many descriptors of its own";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  test::TempDir dir;
  test::TempDir saveRoot;
  test::FakeDouyin fake;
  test::HlsStream hls({.seconds = 20, .segmentDelay = 500ms});
  test::LiveRoomPageOptions room;
  room.nickname = "夜航电台";
  room.hlsFullHd = room.hlsHd = hls.finishedUrl();
  fake.liveRoom("7355551111", room);
  config::Config c = fake.config();
  std::string connectTo;
  for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
  test::writeText(dir.path() / "config.ini",
                  "douyin_cookie =\n[network]\nconnect_to = " + connectTo + "\nca_file = " + c.network.caFile +
                      "\n[storage]\nkeep_free_gb = 0\n");  // its recording stays whatever the disk holds

  test::ServeProcess server(dir.path(), {"--listen", "127.0.0.1:0"}, "serve-stderr.txt", kServiceLimit);
  ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
  const int pid = server.pid();
  const httplib::Headers token = {{"X-Ombrix-Token", server.token()}};
  auto call = [&](const std::string& method, const json& args) {
    auto client = server.client();
    auto r = client.Post("/api/" + method, token, args.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  };
  json settings = call("GetSettings", json::array())["result"];
  settings["savePath"] = saveRoot.str();
  settings["recordFormat"] = "ts";
  settings["sliceDuration"] = 0;
  ASSERT_EQ(call("UpdateSettings", json::array({settings}))["ok"], true);
  const int threadsBefore = threadsOf(pid);

  std::atomic<bool> sampling{true};
  std::atomic<bool> watchThreads{true};
  std::atomic<int> mostDescriptors{0};
  std::atomic<int> mostThreads{0};
  std::thread sampler([&] {
    while (sampling) {
      mostDescriptors = std::max(mostDescriptors.load(), test::openDescriptors(pid));
      if (watchThreads) mostThreads = std::max(mostThreads.load(), threadsOf(pid));
      std::this_thread::sleep_for(20ms);
    }
  });

  // The crowd arrives at once; a page call follows 2 s later.
  test::IdleFlood flood(server.port(), kFlood);
  std::this_thread::sleep_for(2s);
  watchThreads = false;
  auto client = server.client();
  client.set_connection_timeout(15);
  client.set_read_timeout(15);
  auto started = Clock::now();
  auto answer = client.Post("/api/GetAppVersion", token, "[]", "application/json");
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  ASSERT_TRUE(answer) << "no answer under the crowd: " << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  RecordProperty("call_under_flood_ms", std::to_string(took.count()));
  RecordProperty("threads_before", threadsBefore);
  RecordProperty("threads_under_flood", mostThreads.load());
  EXPECT_LE(mostThreads.load(), threadsBefore + 2) << "silent connections took threads";

  // A live room is recorded while the crowd keeps coming back.
  ASSERT_EQ(call("AddStreamer", json::array({"https://live.douyin.com/7355551111"}))["ok"], true);
  ASSERT_EQ(call("StartDetection", json::array())["ok"], true);
  for (auto until = Clock::now() + 180s; recordedBytes(saveRoot.path()) == 0 && Clock::now() < until;) {
    (void)flood.refill();
    std::this_thread::sleep_for(1s);
  }
  sampling = false;
  sampler.join();
  RecordProperty("most_descriptors", mostDescriptors.load());
  EXPECT_GT(recordedBytes(saveRoot.path()), 0u) << server.stderrText();
  EXPECT_LE(mostDescriptors.load(), kMostDescriptors);
  EXPECT_GT(mostDescriptors.load(), 0) << "the descriptors were never counted";

  auto status = server.stopWith(SIGTERM);
  EXPECT_EQ(status.exitCode, 0) << status.describe();
}

}  // namespace
}  // namespace ombrix
