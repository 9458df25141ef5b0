#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace ombrix::test {

// What a made file looks like.
struct TestMediaOptions {
  int seconds = 3;
  std::string format = "mpegts";  // ffmpeg's name of the container
  // From this second on, every timestamp leaps 100 s forward, as a live stream's may
  // after its source restarted; 0: none.
  int leapAt = 0;
};

// `seconds` of test video (H.264) and audio (AAC) in `format` at `file`, made by the
// real ffmpeg. Throws when ffmpeg cannot make it.
void makeTestMedia(const std::filesystem::path& file, const TestMediaOptions& options);

// Drops every other one of `count` transport-stream packets (188 bytes each) in the
// middle of `file`, as a stream that lost packets on its way does.
void losePackets(const std::filesystem::path& file, std::size_t count);

}  // namespace ombrix::test
