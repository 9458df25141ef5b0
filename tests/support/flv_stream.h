#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "support/local_server.h"
#include "support/test_certificate.h"

namespace ombrix::test {

// A live HTTP-FLV stream, as a stream server sends one: every request of url() starts a
// real ffmpeg that encodes test video and audio (testsrc and sine) in real time (-re)
// into FLV on its standard output, and the answer (chunked, without a length) carries
// those bytes for as long as the client reads. The ffmpeg ends with the answer: when
// the client goes, or when the object goes. Every other path answers 404.
class FlvStream {
 public:
  FlvStream();                                      // plain HTTP on loopback
  explicit FlvStream(const TestCertificate& cert);  // HTTPS with that certificate
  ~FlvStream();
  FlvStream(const FlvStream&) = delete;
  FlvStream& operator=(const FlvStream&) = delete;

  [[nodiscard]] std::string url() const { return server_.baseUrl() + "/live/stream.flv"; }
  // "http://127.0.0.1:PORT", for addresses on the same server that answer 404.
  [[nodiscard]] std::string baseUrl() const { return server_.baseUrl(); }

  // Requests of url() seen, answers still being sent, and the stream bytes sent in all.
  [[nodiscard]] int requests() const { return requests_; }
  [[nodiscard]] int streaming() const { return streaming_; }
  [[nodiscard]] std::size_t bytesSent() const { return bytesSent_; }

 private:
  void serve();

  std::atomic<int> requests_{0};
  std::atomic<int> streaming_{0};
  std::atomic<std::size_t> bytesSent_{0};
  std::atomic<bool> stopping_{false};
  LocalServer server_;  // last: stops before what its handlers use goes
};

}  // namespace ombrix::test
