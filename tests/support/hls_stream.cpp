#include "support/hls_stream.h"

#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace ombrix::test {

HlsStream::HlsStream() : HlsStream(Options{}) {}

HlsStream::HlsStream(Options options) : options_(options) {
  platform::SpawnOptions make;
  make.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
               "-t", std::to_string(options_.seconds), "-c:v", "libx264", "-preset", "ultrafast",
               "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-f", "hls",
               "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
               dir_.file("seg%03d.ts"), dir_.file("index.m3u8")};
  make.stdoutTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(make);
  if (!child.ok()) throw std::runtime_error("cannot run ffmpeg: " + child.error().message());
  if (!child->wait().success()) throw std::runtime_error("ffmpeg could not make the test stream");

  finished_ = readText(dir_.file("index.m3u8"));
  if (finished_.find("#EXT-X-ENDLIST") == std::string::npos) {
    throw std::runtime_error("unexpected playlist: " + finished_);
  }
  live_ = finished_.substr(0, finished_.find("#EXT-X-ENDLIST"));

  auto& http = server_.server();
  http.Get(R"(/(vod|live)/index\.m3u8)", [this](const httplib::Request& req, httplib::Response& res) {
    ++playlistRequests_;
    res.set_content(req.matches[1] == "vod" ? finished_ : live_, "application/vnd.apple.mpegurl");
  });
  http.Get(R"(/(vod|live)/(seg\d+\.ts))", [this](const httplib::Request& req, httplib::Response& res) {
    ++segmentRequests_;
    auto until = std::chrono::steady_clock::now() + options_.segmentDelay;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string body = readText(dir_.path() / std::string(req.matches[2]));
    if (body.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(body, "video/mp2t");
  });
  server_.start();
}

HlsStream::~HlsStream() {
  stopping_ = true;
  server_.stop();
}

}  // namespace ombrix::test
