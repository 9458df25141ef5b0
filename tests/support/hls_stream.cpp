/*
 * Has ffmpeg write a whole stream into a temporary folder, then serves those files under three
 * paths that differ in the playlist they give. The constructor waits for the encoder and registers
 * the handlers before it starts the server, so the files and playlist texts no longer change once
 * requests come in. Handlers share atomic counters and flags with the test; the rolling stream's
 * start time and its record of served segments are under the mutex. Nothing is encoded during
 * playback: the rolling stream only lists more of the finished segments as time passes.
 */
#include "support/hls_stream.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace ombrix::test {

namespace {

constexpr int kRollingFirst = 3;   // segments listed at the first request
constexpr int kRollingWindow = 5;  // segments listed at once

// Headers with a length, then nothing: the connection closes mid-answer.
void dropConnection(httplib::Response& res) {
  res.set_content_provider(1000, "application/octet-stream",
                           [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace

HlsStream::HlsStream() : HlsStream(Options{}) {}

HlsStream::HlsStream(Options options) : options_(std::move(options)) {
  platform::SpawnOptions make;
  const bool heavy = !options_.videoBitrate.empty();
  // Noise keeps the encoder from squeezing the test picture below the asked rate.
  const std::string picture = heavy ? "testsrc=size=1280x720:rate=25,noise=alls=30:allf=t" : "testsrc=size=160x120:rate=10";
  // The key frame interval equals the frame rate (25 or 10), so each second starts with a key
  // frame and can be cut there. List size 0 keeps every segment in the playlist.
  make.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               picture, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
               "-t", std::to_string(options_.seconds), "-c:v", options_.videoEncoder, "-preset", "ultrafast",
               "-g", heavy ? "25" : "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-f", "hls",
               "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
               dir_.file("seg%03d.ts"), dir_.file("index.m3u8")};
  if (heavy) {
    // Index 16 is the place just after the encoder's name, before "-preset"; an argument added or
    // removed ahead of it moves this position.
    make.argv.insert(make.argv.begin() + 16, {"-b:v", options_.videoBitrate, "-maxrate", options_.videoBitrate,
                                              "-bufsize", options_.videoBitrate});
  }
  if (options_.videoEncoder == "libx265") {
    // Before the last argument, the playlist path, because ffmpeg applies output options to the
    // file that follows them.
    make.argv.insert(make.argv.end() - 1, {"-x265-params", "log-level=error"});  // quiet encoder
  }
  make.stdoutTo = platform::Output::kNull;
  auto child = platform::ChildProcess::spawn(make);
  if (!child.ok()) throw std::runtime_error("cannot run ffmpeg: " + child.error().message());
  if (!child->wait().success()) throw std::runtime_error("ffmpeg could not make the test stream");

  finished_ = readText(dir_.file("index.m3u8"));
  if (finished_.find("#EXT-X-ENDLIST") == std::string::npos) {
    throw std::runtime_error("unexpected playlist: " + finished_);
  }
  // All lines before the end marker, so both playlists name the same segments.
  live_ = finished_.substr(0, finished_.find("#EXT-X-ENDLIST"));

  auto& http = server_.server();
  http.Get(R"(/(vod|live)/index\.m3u8)", [this](const httplib::Request& req, httplib::Response& res) {
    ++playlistRequests_;
    res.set_content(req.matches[1] == "vod" ? finished_ : live_, "application/vnd.apple.mpegurl");
  });
  http.Get(R"(/(vod|live|rolling)/seg(\d+)\.ts)", [this](const httplib::Request& req, httplib::Response& res) {
    ++segmentRequests_;
    const bool rolling = req.matches[1] == "rolling";
    // Checked before the delay, so a drop is immediate; the request has already been counted as a
    // segment request.
    if (rolling && dropping_) {
      ++dropped_;
      dropConnection(res);
      return;
    }
    auto until = std::chrono::steady_clock::now() + options_.segmentDelay;
    // Sleeps in short steps so that the destructor need not wait out a long segmentDelay; with no
    // delay the loop is skipped.
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The digits are used as they came, which keeps the zero padding of the file name.
    std::string body = readText(dir_.path() / ("seg" + std::string(req.matches[2]) + ".ts"));
    if (body.empty()) {
      res.status = 404;
      return;
    }
    // Noted after the delay and only for segments that exist, so dropped and unknown ones do not
    // appear in served().
    if (rolling) {
      std::lock_guard lock(mutex_);
      served_.push_back({std::stoi(req.matches[2]), std::chrono::steady_clock::now()});
    }
    res.set_content(body, "video/mp2t");
  });
  http.Get("/rolling/index.m3u8", [this](const httplib::Request&, httplib::Response& res) {
    ++playlistRequests_;
    // A dropped request does not reach rollingPlaylist(), so it cannot start the stream's clock.
    if (dropping_) {
      ++dropped_;
      dropConnection(res);
      return;
    }
    res.set_content(rollingPlaylist(), "application/vnd.apple.mpegurl");
  });
  server_.start();
}

HlsStream::~HlsStream() {
  // Set first, so that handlers still in the delay loop leave it and stop() is not held up by
  // them.
  stopping_ = true;
  server_.stop();
}

std::uintmax_t HlsStream::bytes() const {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ec)) {
    if (e.path().extension() == ".ts") total += e.file_size(ec);
  }
  return total;
}

std::vector<HlsStream::Served> HlsStream::served() const {
  std::lock_guard lock(mutex_);
  return served_;
}

std::string HlsStream::rollingPlaylist() {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  {
    std::lock_guard lock(mutex_);
    // The clock starts with the first playlist built, not at construction, so a slow test setup
    // uses up no segments.
    if (!rollingStart_) rollingStart_ = now;
    elapsed = now - *rollingStart_;
  }
  const int total = options_.seconds;
  // Whole seconds only. With 10 segments, 4.7 s after the start gives 3 + 4 = 7 listed and first =
  // 2, so seg002 to seg006 are shown under media sequence 2.
  const int listed = std::min<int>(
      total, kRollingFirst + static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
  const int first = std::max(0, listed - kRollingWindow);
  // The media sequence is the index of the first listed segment, by which a client tells new
  // entries from those it already has as the window moves.
  std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                    std::to_string(first) + "\n";
  char name[32];
  for (int i = first; i < listed; ++i) {
    // Must match the "seg%03d.ts" pattern given to ffmpeg, or the listed names would have no file.
    std::snprintf(name, sizeof name, "seg%03d.ts", i);
    out += "#EXTINF:1.000000,\n" + std::string(name) + "\n";
  }
  // With 10 segments this comes 7 s after the start; from then on the playlist stays the same,
  // with the last five segments.
  if (listed == total) out += "#EXT-X-ENDLIST\n";
  return out;
}

}  // namespace ombrix::test
