// A program that starts a child and is then killed, for the tests of what becomes of its
// children. It starts its arguments as a program through ChildProcess, on a thread that
// ends at once, writes the child's pid on a line to standard output, and waits to be
// killed.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::optional<ombrix::platform::ChildProcess> child;
  std::thread starter([&] {
    ombrix::platform::SpawnOptions options;
    options.argv.assign(argv + 1, argv + argc);
    options.stdoutTo = ombrix::platform::Output::kNull;
    options.stderrTo = ombrix::platform::Output::kNull;
    options.stdinPipe = true;  // as ffmpeg is started
    auto started = ombrix::platform::ChildProcess::spawn(options);
    if (started.ok()) child.emplace(std::move(started).value());
  });
  starter.join();
  if (!child) return 1;
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
