#include "support/live_hls_stream.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace ombrix::test {

namespace {

// Only a safety net: ffmpeg lists its first segment about a second after its start.
constexpr auto kFirstSegmentBound = std::chrono::seconds(60);

std::vector<std::string> encoderArgs(const TempDir& dir) {
  // 25 frames a second of a small picture, a key frame every second: each segment starts
  // with one, and the encoder takes a few percent of one core. testsrc2 moves more than
  // testsrc and so makes some 800 kbit/s, which fills a recorder's output buffer within
  // seconds. -re on each input paces both to the clock. temp_file: a segment is renamed
  // into place once it is whole (the playlist always is), so nothing half-written is served.
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
          "-re", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
          "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
          "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "32k",
          "-f", "hls", "-hls_time", "1", "-hls_list_size", "6", "-hls_flags", "delete_segments+temp_file",
          "-hls_segment_filename", dir.file("seg%05d.ts"), dir.file("index.m3u8")};
}

}  // namespace

LiveHlsStream::LiveHlsStream() {
  auto& http = server_.server();
  http.Get("/live/index.m3u8", [this](const httplib::Request&, httplib::Response& res) {
    if (!ended_ && (!encoderRunning() || !firstSegmentListed())) {
      res.status = 503;
      return;
    }
    res.set_content(readText(dir_.path() / "index.m3u8"), "application/vnd.apple.mpegurl");
  });
  http.Get(R"(/live/(seg\d+\.ts))", [this](const httplib::Request& req, httplib::Response& res) {
    // Gone once it has left the playlist: a client that fell that far behind missed it.
    std::string body = readText(dir_.path() / std::string(req.matches[1]));
    if (body.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(body, "video/mp2t");
  });
  server_.start();
}

LiveHlsStream::~LiveHlsStream() {
  stopping_ = true;
  server_.stop();  // no handler runs any more
  std::lock_guard lock(mutex_);
  if (encoder_) encoder_->killAndWait();
}

void LiveHlsStream::endBroadcast() {
  ended_ = true;
  std::lock_guard lock(mutex_);
  if (encoder_) encoder_->killAndWait();
}

bool LiveHlsStream::encoderRunning() {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  if (!encoder_) {
    platform::SpawnOptions spawn;
    spawn.argv = encoderArgs(dir_);
    spawn.stdoutTo = platform::Output::kNull;  // errors go to the test's own standard error
    auto child = platform::ChildProcess::spawn(spawn);
    if (!child.ok()) return false;
    encoder_.emplace(std::move(child.value()));
  }
  return !encoder_->waitFor(std::chrono::milliseconds(0));  // not ended (safe once reaped)
}

bool LiveHlsStream::firstSegmentListed() {
  const std::filesystem::path playlist = dir_.path() / "index.m3u8";
  const auto until = std::chrono::steady_clock::now() + kFirstSegmentBound;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (std::filesystem::exists(playlist, ec)) return true;  // written whole, with one segment at least
    {
      std::lock_guard lock(mutex_);
      if (encoder_->waitFor(std::chrono::milliseconds(0))) return false;  // it ended early
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace ombrix::test
