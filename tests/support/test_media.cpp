/*
 * Makes short synthetic clips with ffmpeg and thins out a finished transport stream in place,
 * throwing std::runtime_error when either cannot be done.
 */
#include "support/test_media.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/process.h"

namespace ombrix::test {

void makeTestMedia(const std::filesystem::path& file, const TestMediaOptions& options) {
  const std::string seconds = std::to_string(options.seconds);
  platform::SpawnOptions make;
  // Each -t stands before its -i and so limits that input; the lavfi sources would otherwise run
  // without end.
  make.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
               "-t", seconds, "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
               "-t", seconds, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"};
  if (options.leapAt > 0) {
    // With leapAt 2, frames from T=2 on get 100 s added, as 100/TB is that time in timebase ticks.
    // Both filters share the expression so that sound and picture leap together; the quotes around
    // it keep its commas from splitting the filter chain.
    const std::string leap = "if(gte(T," + std::to_string(options.leapAt) + "),PTS+100/TB,PTS)";
    make.argv.insert(make.argv.end(), {"-filter:v", "setpts='" + leap + "'", "-filter:a", "asetpts='" + leap + "'"});
  }
  make.argv.insert(make.argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
                                     "-c:a", "aac", "-b:a", "32k", "-f", options.format, "file:" + file.string()});
  make.stdoutTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(make);
  if (!child.ok()) throw std::runtime_error("cannot run ffmpeg: " + child.error().message());
  if (!child->wait().success()) throw std::runtime_error("ffmpeg could not make " + file.string());
}

void losePackets(const std::filesystem::path& file, std::size_t count) {
  constexpr std::size_t kPacket = 188;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::size_t packets = bytes.size() / kPacket;
  // With 100 packets and count 10, the range is 50 to 59 and the odd indexes 51, 53, 55, 57 and 59
  // go. Trailing bytes short of a whole packet are dropped too.
  const std::size_t first = packets / 2;
  if (first + count > packets) throw std::runtime_error("too short to lose packets: " + file.string());
  std::string kept;
  for (std::size_t i = 0; i < packets; ++i) {
    if (i >= first && i < first + count && i % 2 == 1) continue;
    kept.append(bytes, i * kPacket, kPacket);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace ombrix::test
