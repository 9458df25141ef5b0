// A real recording ffmpeg never outlives the program that started it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/hls_stream.h"
#include "support/process_tree.h"

namespace ombrix::platform {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; the bound only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Running, not a zombie.
bool running(int pid) {
  for (const test::ProcessEntry& e : test::listProcesses()) {
    if (e.pid == pid) return true;
  }
  return false;
}

TEST(ChildLifetime, ARecordingFfmpegEndsWhenItsProgramIsKilled) {
  test::HlsStream hls;  // a live playlist that never ends: ffmpeg never ends by itself
  SpawnOptions options;
  options.argv = {OMBRIX_SPAWNING_PARENT, "ffmpeg", "-nostats", "-i", hls.liveUrl(), "-c", "copy",
                  "-f", "mpegts", "-y", "/dev/null"};
  options.stdoutTo = Output::kPipe;
  auto parent = ChildProcess::spawn(options);
  ASSERT_TRUE(parent.ok()) << parent.error().message();
  PipeEnd out = parent->takeStdout();
  std::string line;
  char c;
  for (auto n = out.readSome(&c, 1); n.ok() && n.value() == 1 && c != '\n'; n = out.readSome(&c, 1)) line += c;
  const int ffmpeg = std::atoi(line.c_str());
  ASSERT_GT(ffmpeg, 0) << "no pid: " << line;
  // Recording: it has read the stream.
  ASSERT_TRUE(eventually([&] { return hls.segmentRequests() >= 2; }));
  ASSERT_TRUE(running(ffmpeg));
  ASSERT_NE(test::commandLine(ffmpeg).find(hls.liveUrl()), std::string::npos);

  ::kill(parent->pid(), SIGKILL);  // no handler, no clean-up: as a crash or the OOM killer
  EXPECT_EQ(parent->wait().signal, SIGKILL);

  EXPECT_TRUE(eventually([&] { return !running(ffmpeg); })) << "ffmpeg was orphaned";
}

}  // namespace
}  // namespace ombrix::platform
