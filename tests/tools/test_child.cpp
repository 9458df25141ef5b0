// The child the platform tests start, the same program on Linux and on Windows, so that
// no test needs a shell or a tool only one system has. Its arguments are steps, run in
// order, so that one run can combine them ("cat print-stdout out exit 4"):
//   exit N                 exits with code N
//   sleep SECONDS          sleeps that long
//   echo-args ARGS...      writes each of the remaining arguments on a line of its own
//   cat                    copies standard input to standard output until its end
//   print-stdout TEXT      writes TEXT and a line feed to standard output
//   print-stderr TEXT      ... to standard error
//   relay IN OUT           reads a line from descriptor IN and writes "got:LINE\n" to
//                          descriptor OUT (the C runtime's numbers on Windows)
//   busy-then-mark FILE    burns CPU for a while, creates FILE, then sleeps until killed
//   spawn-child-and-sleep  starts this program as its own child ("sleep"), writes that
//                          child's pid on a line, then sleeps until killed
//   wait-for-q             writes "ready", then waits for a "q" on standard input (or an
//                          interrupt signal) as ffmpeg does, writes "finishing", exits 0
// Exits 0 after the last step, 2 on a step it does not know.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

// Long enough for any test, short enough that a stray child ends by itself.
constexpr auto kUntilKilled = 1000s;

void writeLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void copyInputToOutput() {
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
  std::fflush(stdout);
}

// Plain descriptor calls: the extra pipes are no standard streams.
void relay(int in, int out) {
  std::string line;
  char c;
  while (::read(in, &c, 1) == 1 && c != '\n') line += c;
  const std::string reply = "got:" + line + "\n";
  std::size_t done = 0;
  while (done < reply.size()) {
    auto n = ::write(out, reply.data() + done, static_cast<unsigned>(reply.size() - done));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// A fixed amount of work rather than a time: however slow the machine, the CPU time
// spent is at least what the fastest one needs (about a second here).
void burnCpu() {
  volatile std::uint64_t value = 1;
  for (std::uint64_t i = 0; i < 800'000'000; ++i) value = value * 6364136223846793005u + 1442695040888963407u;
}

void markDone(const std::string& file) { std::ofstream(file) << "done\n"; }

int spawnChildAndSleep() {
  auto self = ombrix::platform::executablePath();
  if (!self) return 1;
  ombrix::platform::SpawnOptions options;
  options.argv = {*self, "sleep", std::to_string(kUntilKilled.count())};
  options.stdoutTo = ombrix::platform::Output::kNull;
  auto child = ombrix::platform::ChildProcess::spawn(options);
  if (!child.ok()) {
    writeLine(stderr, child.error().message());
    return 1;
  }
  writeLine(stdout, std::to_string(child->pid()));
  std::this_thread::sleep_for(kUntilKilled);
  return 0;
}

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// Standard input is read on a thread of its own, so that an interrupt is seen while the
// read blocks; the process ends with that thread still reading.
[[noreturn]] void waitForQ() {
  std::signal(SIGINT, onInterrupt);
  writeLine(stdout, "ready");
  std::atomic<bool> quit = false;
  std::thread reader([&quit] {
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
      if (c == 'q') {
        quit = true;
        return;
      }
    }
  });
  while (!quit && interrupted == 0) std::this_thread::sleep_for(10ms);
  writeLine(stdout, "finishing");
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto next = [&, i = std::size_t{0}]() mutable -> std::optional<std::string> {
    if (i >= args.size()) return std::nullopt;
    return args[i++];
  };
  while (auto step = next()) {
    if (*step == "echo-args") {
      for (auto arg = next(); arg; arg = next()) writeLine(stdout, *arg);
      return 0;
    }
    if (*step == "cat") {
      copyInputToOutput();
      continue;
    }
    if (*step == "spawn-child-and-sleep") return spawnChildAndSleep();
    if (*step == "wait-for-q") waitForQ();
    auto operand = next();
    if (!operand) return 2;
    if (*step == "exit") {
      std::fflush(nullptr);
      return std::atoi(operand->c_str());
    }
    if (*step == "sleep") {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(operand->c_str())));
    } else if (*step == "print-stdout") {
      writeLine(stdout, *operand);
    } else if (*step == "print-stderr") {
      writeLine(stderr, *operand);
    } else if (*step == "relay") {
      auto out = next();
      if (!out) return 2;
      relay(std::atoi(operand->c_str()), std::atoi(out->c_str()));
    } else if (*step == "busy-then-mark") {
      burnCpu();
      markDone(*operand);
      std::this_thread::sleep_for(kUntilKilled);
    } else {
      return 2;
    }
  }
  return 0;
}
