#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/socket_io.h"
#include "support/test_certificate.h"

namespace ombrix::test {

// A server on 127.0.0.1 that resets every connection it takes (a close without an
// orderly end), at a chosen point of the exchange, as a peer that cuts its clients off:
//   kDuringTlsHandshake - as soon as the client's first TLS bytes arrive;
//   kAfterTlsHandshake  - once TLS was set up (with the test certificate) and the request
//                         arrived;
//   kAfterRequest       - plain HTTP: once the request arrived.
class ResettingPeer {
 public:
  enum class When { kDuringTlsHandshake, kAfterTlsHandshake, kAfterRequest };

  // `cert` is needed for kAfterTlsHandshake only.
  explicit ResettingPeer(When when, const TestCertificate& cert = {});
  ~ResettingPeer();
  ResettingPeer(const ResettingPeer&) = delete;
  ResettingPeer& operator=(const ResettingPeer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:PORT/" or, for kAfterRequest, "http://127.0.0.1:PORT/".
  [[nodiscard]] std::string url() const;
  // Connections reset so far.
  [[nodiscard]] int resets() const { return resets_; }

 private:
  void serve();
  void cutOff(platform::SocketHandle connection);

  When when_;
  TestCertificate cert_;
  platform::SocketHandle listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> resets_{0};
  std::thread thread_;  // last: started once the rest is set
};

}  // namespace ombrix::test
