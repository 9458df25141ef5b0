// The real program in serve mode recording a live room of the fake Douyin with the real
// ffmpeg, the room read by the real browser: a stop finishes the file being written, a
// kill leaves no child behind, and the next start makes its recording whole.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve/support/serve_process.h"
#include "support/fake_douyin.h"
#include "support/hls_stream.h"
#include "support/media_probe.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Polls until `done` holds; the bound only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  return out;
}

class ServeStops : public ::testing::Test {
 protected:
  ServeStops() {
    test::LiveRoomPageOptions room;
    room.nickname = "夜间电台";
    room.hlsFullHd = room.hlsHd = hls_.rollingUrl();
    // Only a browser sees this room's state: the browser is open while it is recorded.
    fake_.scriptedLiveRoom("7355551111", room);
    config::Config c = fake_.config();
    std::string connectTo;
    for (const auto& entry : c.network.connectTo) connectTo += entry.text() + ",";
    test::writeText(dir_.path() / "config.ini", "douyin_cookie =\n[network]\nconnect_to = " + connectTo +
                                                    "\nca_file = " + c.network.caFile +
                                                    // Its recordings stay whatever the disk holds.
                                                    "\n[storage]\nkeep_free_gb = 0\n");
  }

  json call(test::ServeProcess& server, const std::string& method, const json& args) {
    auto r = server.client().Post("/api/" + method, {{"X-Ombrix-Token", server.token()}}, args.dump(),
                                  "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // Records the room with `format` and `sliceDuration` until ffmpeg has written some of it.
  void startRecording(test::ServeProcess& server, const std::string& format, int sliceDuration) {
    ASSERT_TRUE(server.waitUntilListening()) << server.stderrText();
    json settings = call(server, "GetSettings", json::array())["result"];
    settings["savePath"] = saveRoot_.str();
    settings["recordFormat"] = format;
    settings["sliceDuration"] = sliceDuration;
    ASSERT_EQ(call(server, "UpdateSettings", json::array({settings}))["ok"], true);
    json added = call(server, "AddStreamer", json::array({"https://live.douyin.com/7355551111"}));
    ASSERT_EQ(added["ok"], true) << added.dump() << server.stderrText();
    ASSERT_EQ(call(server, "StartDetection", json::array())["ok"], true);
    // Some seconds of the stream are on disk, past ffmpeg's output buffer.
    ASSERT_TRUE(eventually([&] {
      const auto files = filesIn(folder());
      std::error_code ec;
      return files.size() == 1 && fs::file_size(folder() / files[0], ec) >= 64 * 1024;
    })) << server.stderrText();
  }

  [[nodiscard]] fs::path folder() const { return saveRoot_.path() / "夜间电台"; }

  test::TempDir dir_;
  test::TempDir saveRoot_;
  test::HlsStream hls_{{.seconds = 120}};
  test::FakeDouyin fake_;
};

TEST_F(ServeStops, ATerminationFinishesTheMp4SliceBeingWritten) {
  test::ServeProcess server(dir_.path(), {"--listen", "127.0.0.1:0"});
  startRecording(server, "mp4", 3600);
  if (HasFatalFailure()) return;

  const platform::ExitStatus status = server.stopWith(SIGTERM);

  EXPECT_EQ(status.exitCode, 0) << server.stderrText();
  EXPECT_TRUE(test::processesWith(hls_.rollingUrl()).empty());
  const std::string log = server.stderrText();
  EXPECT_NE(log.find("⏹️ 停止录制: FFmpeg已写完文件并退出"), std::string::npos) << log;
  EXPECT_EQ(log.find("已强制终止"), std::string::npos) << log;
  const auto files = filesIn(folder());
  ASSERT_EQ(files.size(), 1u);
  auto media = test::probeMedia(folder() / files[0]);
  ASSERT_TRUE(media) << files[0] << " does not play";
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_GT(media->duration, 0.5);
}

TEST_F(ServeStops, AKillLeavesNoChildAndTheNextStartRewritesTheRecording) {
  std::set<int> children;
  std::string leftover;
  {
    test::ServeProcess server(dir_.path(), {"--listen", "127.0.0.1:0"});
    startRecording(server, "mp4", 0);
    if (HasFatalFailure()) return;
    std::vector<test::ProcessEntry> tree;
    auto has = [&](const std::string& part) {
      return std::any_of(tree.begin(), tree.end(),
                         [&](const test::ProcessEntry& e) { return test::commandLine(e.pid).find(part) != std::string::npos; });
    };
    ASSERT_TRUE(eventually([&] {
      tree = test::descendantsOf(server.pid(), test::listProcesses());
      return has(hls_.rollingUrl()) && has("--remote-debugging-pipe");
    })) << "no ffmpeg and browser below the program";
    for (const test::ProcessEntry& e : tree) children.insert(e.pid);
    leftover = (folder() / filesIn(folder())[0]).string();

    EXPECT_EQ(server.stopWith(SIGKILL).signal, SIGKILL);
  }
  // ffmpeg, the browser and the browser's helpers: each ends by itself.
  auto alive = [&] {
    std::set<int> out;
    for (const test::ProcessEntry& e : test::listProcesses()) {
      if (children.count(e.pid) != 0) out.insert(e.pid);
    }
    return out;
  };
  EXPECT_TRUE(eventually([&] { return alive().empty(); }, 60s)) << alive().size() << " left running";

  // What the killed run left, a transport stream under the MP4 name, is an MP4 after the
  // next start, without a press on Start.
  test::ServeProcess again(dir_.path(), {"--listen", "127.0.0.1:0"});
  ASSERT_TRUE(again.waitUntilListening()) << again.stderrText();
  EXPECT_TRUE(eventually([&] {
    return again.stderrText().find("🩹 已将上次未转换的录制转换为 mp4 封装: " + leftover) != std::string::npos;
  })) << again.stderrText();
  EXPECT_EQ(again.stopWith(SIGTERM).exitCode, 0);
  auto media = test::probeMedia(leftover);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_GT(media->duration, 0.5);
  EXPECT_EQ(filesIn(folder()).size(), 1u);
}

}  // namespace
}  // namespace ombrix
