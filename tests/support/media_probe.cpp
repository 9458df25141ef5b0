/*
 * Inspects media files in two independent ways: one runs ffprobe as a child process and turns its
 * JSON report into a MediaInfo, the other hops from box header to box header without reading the
 * bodies.
 */
#include "support/media_probe.h"

#include <cstdint>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace ombrix::test {

std::optional<MediaInfo> probeMedia(const std::filesystem::path& file) {
  platform::SpawnOptions options;
  // The "file:" prefix keeps ffprobe from reading a colon in the name as a protocol.
  options.argv = {"ffprobe", "-v", "error", "-show_entries", "format=format_name,duration:stream=codec_name",
                  "-of", "json", "file:" + file.string()};
  options.stdoutTo = platform::Output::kPipe;
  options.stderrTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return std::nullopt;
  platform::PipeEnd out = child->takeStdout();
  std::string text;
  char buffer[4096];
  // The pipe is drained before wait(): a child blocked on a full pipe would never exit.
  for (;;) {
    auto n = out.readSome(buffer, sizeof buffer);
    if (!n.ok() || n.value() == 0) break;
    text.append(buffer, n.value());
  }
  if (!child->wait().success()) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which is_object() turns down.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("format")) return std::nullopt;
  MediaInfo info;
  info.formatName = doc["format"].value("format_name", "");
  // ffprobe writes the duration as a JSON string, hence the conversion.
  info.duration = std::stod(doc["format"].value("duration", "0"));
  for (const auto& stream : doc.value("streams", nlohmann::json::array())) {
    info.codecs.push_back(stream.value("codec_name", ""));
  }
  return info;
}

std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (;;) {
    unsigned char head[16];
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    // Sizes are big-endian and include the header: 00 00 00 18 is 24, so 16 bytes are skipped.
    std::uint64_t size = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    out.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
    std::uint64_t headerSize = 8;
    if (size == 1) {  // a 64-bit size follows
      if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
      headerSize = 16;
    }
    if (size == 0) break;  // to the end of the file
    // A smaller size would wrap the unsigned subtraction below.
    if (size < headerSize) break;
    in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
  }
  return out;
}

}  // namespace ombrix::test
