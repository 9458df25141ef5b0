#include "support/flv_stream.h"

#include <chrono>
#include <vector>

#include "platform/pipe.h"
#include "platform/process.h"

namespace ombrix::test {

namespace {

// The encoder of one answer, shared by the answer's callbacks: the last one to go kills
// and reaps it (the handle's destructor does).
struct Encoder {
  platform::ChildProcess child;
  platform::PipeEnd out;
};

std::vector<std::string> encoderArgs() {
  // 25 frames a second of a small picture: a few hundred kilobits, so that a recording
  // puts bytes on disk within seconds. -re on each input paces both to the clock.
  return {"ffmpeg", "-hide_banner", "-loglevel", "error",
          "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
          "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
          "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "32k",
          "-f", "flv", "-flvflags", "no_duration_filesize", "pipe:1"};
}

}  // namespace

FlvStream::FlvStream() { serve(); }

FlvStream::FlvStream(const TestCertificate& cert) : server_(cert) { serve(); }

FlvStream::~FlvStream() {
  stopping_ = true;
  server_.stop();
}

void FlvStream::serve() {
  server_.server().Get("/live/stream.flv", [this](const httplib::Request&, httplib::Response& res) {
    ++requests_;
    platform::SpawnOptions spawn;
    spawn.argv = encoderArgs();
    spawn.stdoutTo = platform::Output::kPipe;
    spawn.stderrTo = platform::Output::kNull;
    auto child = platform::ChildProcess::spawn(spawn);
    if (!child.ok()) {
      res.status = 500;
      return;
    }
    auto encoder = std::make_shared<Encoder>(Encoder{std::move(child.value()), {}});
    encoder->out = encoder->child.takeStdout();
    ++streaming_;
    res.set_chunked_content_provider(
        "video/x-flv",
        [this, encoder](std::size_t, httplib::DataSink& sink) {
          // Waits in short steps, so that the server's stop is not held up.
          while (platform::waitReadable(encoder->out, nullptr, std::chrono::milliseconds(100)) !=
                 platform::Readiness::kReadable) {
            if (stopping_) return false;
          }
          char buffer[16384];
          auto n = encoder->out.readSome(buffer, sizeof buffer);
          if (!n.ok() || n.value() == 0) {
            sink.done();  // the encoder ended: so does the stream
            return true;
          }
          if (stopping_ || !sink.write(buffer, n.value())) return false;
          bytesSent_ += n.value();
          return true;
        },
        [this, encoder](bool) {
          encoder->child.kill();
          --streaming_;
        });
  });
  server_.start();
}

}  // namespace ombrix::test
