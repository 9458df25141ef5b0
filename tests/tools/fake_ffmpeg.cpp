// Stands in for ffmpeg where a test needs a run that fails in a chosen way. Driven by
// the environment, so that the recorder can launch it with ffmpeg's real arguments:
//   OMBRIX_FAKE_FFMPEG_ARGS    file to receive the arguments, each followed by a NUL
//   OMBRIX_FAKE_FFMPEG_PID     file to receive this process's id
//   OMBRIX_FAKE_FFMPEG_FILL    that many "x" bytes written to standard error first
//   OMBRIX_FAKE_FFMPEG_STDERR  text written to standard error after the fill
//   OMBRIX_FAKE_FFMPEG_DELAY_MS  how long to run before exiting
//   OMBRIX_FAKE_FFMPEG_EXIT    the exit code (0 when unset)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

long number(const char* name) { return std::strtol(env(name), nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (*env("OMBRIX_FAKE_FFMPEG_ARGS") != '\0') {
    std::ofstream out(env("OMBRIX_FAKE_FFMPEG_ARGS"), std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
  }
  if (*env("OMBRIX_FAKE_FFMPEG_PID") != '\0') {
    std::ofstream(env("OMBRIX_FAKE_FFMPEG_PID")) << ::getpid();
  }
  std::string error(static_cast<std::size_t>(number("OMBRIX_FAKE_FFMPEG_FILL")), 'x');
  error += env("OMBRIX_FAKE_FFMPEG_STDERR");
  std::fwrite(error.data(), 1, error.size(), stderr);
  std::fflush(stderr);
  std::this_thread::sleep_for(std::chrono::milliseconds(number("OMBRIX_FAKE_FFMPEG_DELAY_MS")));
  return static_cast<int>(number("OMBRIX_FAKE_FFMPEG_EXIT"));
}
